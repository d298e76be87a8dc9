// CBenchHost: the host process as the benchmark program plays it.
//
// The benchmark program hosts the control module through the reference host's contract
// definitions; the first Get() installs this host's message transmitter, HTTP client,
// CConfig answers, online configuration store and log sink there. They do as little as a
// host can: CConfig answers constants (three addresses), SendMsg
// only keeps the body, SetOnlineClientConf keeps its own copy of the map (outside any
// heap measurement, since that copy is the host's and not the module's), and the HTTP
// client only records the last setting. Log entries are counted and dropped, so that a
// benchmark never writes to the terminal.
//
// Thread-safe where the module may call it from several threads: the transmitter's
// handler table is filled during start-up only, and the records are atomics or are
// written by one delivering thread at a time.

#ifndef ORVEL_BENCH_BENCH_HOST_H_
#define ORVEL_BENCH_BENCH_HOST_H_

#include <atomic>
#include <map>
#include <string>

#include "protocolHandler.h"

class CBenchHost {
public:
    static CBenchHost& Get();

    // The handler the module registered for type, or null.
    IProtocolHandler* Handler(const std::string& type) const;

    // What the last SendMsg kept; how many replies were sent.
    const std::string& LastBody() const { return m_strLastBody; }
    long SentCount() const { return m_nSent.load(std::memory_order_relaxed); }

    // How many entries the module logged, and the last HTTPS setting (-1 before any, and
    // after ForgetHttps).
    long LogCount() const { return m_nLogs.load(std::memory_order_relaxed); }
    int LastHttps() const { return m_nLastHttps.load(std::memory_order_relaxed); }
    void ForgetHttps() { m_nLastHttps.store(-1, std::memory_order_relaxed); }

    // The host's copy of the online configuration: its size, and whether it holds name.
    size_t OnlineConfSize() const { return m_mapOnlineConf.size(); }
    bool OnlineConfHas(const std::string& name) const { return m_mapOnlineConf.count(name) != 0; }
    const std::map<std::string, std::string>& OnlineConf() const { return m_mapOnlineConf; }

    // --- called by the objects this host installs ---
    bool OnAddHandler(const std::string& type, IProtocolHandler* pHandler);
    void OnRemoveHandler(const std::string& type, IProtocolHandler* pHandler);
    void OnSendMsg(const std::string& body);
    void OnSetHttpsEnable(bool bEnable);
    void OnSetOnlineClientConf(const std::map<std::string, std::string>& conf);

private:
    CBenchHost();

    std::map<std::string, IProtocolHandler*> m_mapHandlers;
    std::string m_strLastBody;
    std::atomic<long> m_nSent{0};
    std::atomic<long> m_nLogs{0};
    std::atomic<int> m_nLastHttps{-1};
    std::map<std::string, std::string> m_mapOnlineConf;
};

#endif  // ORVEL_BENCH_BENCH_HOST_H_

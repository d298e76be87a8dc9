#include "eventWriter.h"

#include <cstdint>

#include "hostJson.h"

namespace {

using JsonWriter = host_json::Writer;

// Builds one event: {"event":NAME, "line":N when lineNumber is not 0, ...members added in
// order...}.
class CEventLine {
public:
    CEventLine(const char* name, unsigned long lineNumber) : m_writer(m_buffer) {
        m_writer.StartObject();
        Key("event");
        m_writer.String(name);
        if (lineNumber != 0) {
            Id("line", lineNumber);
        }
    }

    CEventLine& String(const char* key, const std::string& value) {
        Key(key);
        m_writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
        return *this;
    }
    CEventLine& Bool(const char* key, bool bValue) {
        Key(key);
        m_writer.Bool(bValue);
        return *this;
    }
    CEventLine& Int(const char* key, int nValue) {
        Key(key);
        m_writer.Int(nValue);
        return *this;
    }
    CEventLine& Id(const char* key, unsigned long id) {
        Key(key);
        m_writer.Uint64(static_cast<uint64_t>(id));
        return *this;
    }
    JsonWriter& Writer() { return m_writer; }

    std::string Finish() {
        m_writer.EndObject();
        return std::string(m_buffer.GetString(), m_buffer.GetSize());
    }

private:
    void Key(const char* key) { m_writer.Key(key); }

    host_json::StringBuffer m_buffer;
    JsonWriter m_writer;
};

}  // namespace

CEventWriter::CEventWriter(std::FILE* pOut) : m_pOut(pOut) {}

void CEventWriter::SetLine(unsigned long lineNumber) {
    m_nLine.store(lineNumber, std::memory_order_relaxed);
}

unsigned long CEventWriter::Line() const { return m_nLine.load(std::memory_order_relaxed); }

void CEventWriter::AddHandler(const std::string& type, bool bAccepted) {
    WriteLine(CEventLine("add_handler", Line())
                  .String("type", type)
                  .Bool("accepted", bAccepted)
                  .Finish());
}

void CEventWriter::Init(bool bResult) {
    WriteLine(CEventLine("init", Line()).Bool("result", bResult).Finish());
}

void CEventWriter::Send(const std::string& type, const std::string& traceId,
                        const std::string& body, int nFirst, int nSecond) {
    CEventLine line("send", Line());
    line.String("type", type).String("trace_id", traceId).String("body", body);
    JsonWriter& writer = line.Writer();
    writer.Key("args");
    writer.StartArray();
    writer.Int(nFirst);
    writer.Int(nSecond);
    writer.EndArray();
    WriteLine(line.Finish());
}

void CEventWriter::Log(int nLevel, const std::string& text) {
    WriteLine(CEventLine("log", Line()).Int("level", nLevel).String("text", text).Finish());
}

void CEventWriter::Https(bool bEnabled) {
    WriteLine(CEventLine("https", Line()).Bool("enabled", bEnabled).Finish());
}

void CEventWriter::OnlineConf(const std::map<std::string, std::string>& conf) {
    CEventLine line("online_conf", Line());
    JsonWriter& writer = line.Writer();
    writer.Key("conf");
    writer.StartObject();
    for (const auto& entry : conf) {  // the map is in key order already
        writer.Key(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size()));
        writer.String(entry.second.data(), static_cast<rapidjson::SizeType>(entry.second.size()));
    }
    writer.EndObject();
    WriteLine(line.Finish());
}

void CEventWriter::Notify(const std::string& listener, unsigned long id) {
    WriteLine(CEventLine("notify", Line()).String("listener", listener).Id("id", id).Finish());
}

void CEventWriter::Listener(const std::string& name, unsigned long id) {
    WriteLine(CEventLine("listener", Line()).String("name", name).Id("id", id).Finish());
}

void CEventWriter::ListenerRemoved(unsigned long id) {
    WriteLine(CEventLine("listener_removed", Line()).Id("id", id).Finish());
}

void CEventWriter::Switch(const std::string& key, bool bFound, const std::string& value) {
    CEventLine line("switch", Line());
    line.String("key", key).Bool("found", bFound);
    if (bFound) {
        line.String("value", value);
    }
    WriteLine(line.Finish());
}

void CEventWriter::Undelivered(const std::string& type) {
    WriteLine(CEventLine("undelivered", Line()).String("type", type).Finish());
}

void CEventWriter::Error(const std::string& text) {
    WriteLine(CEventLine("error", Line()).String("text", text).Finish());
}

void CEventWriter::RemoveHandler(const std::string& type) {
    WriteLine(CEventLine("remove_handler", Line()).String("type", type).Finish());
}

void CEventWriter::Stopped() { WriteLine(CEventLine("stopped", Line()).Finish()); }

void CEventWriter::WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_pOut);
    std::fputc('\n', m_pOut);
    std::fflush(m_pOut);
}

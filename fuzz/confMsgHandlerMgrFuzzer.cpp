// Fuzz target: the configuration listener registry driven by a sequence of calls.
//
// The input is read as calls of AddMsgHandler, RemoveMsgHandler and OnWork on a fresh
// registry. Listeners may act from inside OnConfMsg(): withdraw themselves or another
// listener, file a new one, or start a run of their own (which asks the run in progress
// for one more pass). A small model of the three tables, kept here and driven by the same
// calls, says which id each filing gets and which listeners each run calls, in which
// order; any difference is a finding. Destroying the registry must call nobody and delete
// nobody.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "confMsgHandlerMgr.h"
#include "fuzzCheck.h"

namespace {

// What a listener does each time it is called.
enum class Action : uint8_t {
    kNothing,
    kRemoveSelf,
    kRemoveOther,   // withdraws the filing chosen by its parameter
    kAddListener,   // files a new listener that does nothing or withdraws itself
    kAddAndRemove,  // files a new listener and withdraws it at once
    kNestedOnWork,  // starts a run of its own, at its first 1 to 3 calls only
    kCount
};

// Bounds that keep every input fast.
constexpr size_t kMaxFilings = 256;
constexpr size_t kMaxCalls = 512;

struct Filing {
    bool bNull = false;
    Action action = Action::kNothing;
    uint8_t nParam = 0;
    unsigned long nId = 0;  // what the registry issued (0: nothing)
};

// Reads the input one byte at a time; zeros once it is used up.
class CByteReader {
public:
    CByteReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    bool Done() const { return m_nPos >= m_nSize; }
    uint8_t Next() { return Done() ? 0 : m_pData[m_nPos++]; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// The model of the registry's tables; values are filing indexes, -1 for a blanked entry.
class CRegistryModel {
public:
    unsigned long Add(int filing) {
        for (int tried = 0; tried < 4096; ++tried) {
            const unsigned long candidate = m_nCounter;
            if (++m_nCounter == 0) {
                m_nCounter = 1;
            }
            if (m_live.count(candidate) == 0 && m_pending.count(candidate) == 0) {
                m_pending[candidate] = filing;
                return candidate;
            }
        }
        return 0;
    }
    // An id in neither table changes nothing.
    void Remove(unsigned long id) {
        auto it = m_live.find(id);
        if (it != m_live.end()) {
            it->second = -1;
        } else if (m_pending.count(id) == 0) {
            return;
        }
        m_free.insert(id);
    }
    // The first two steps of a pass.
    void FileAndErase() {
        m_live.insert(m_pending.begin(), m_pending.end());
        m_pending.clear();
        for (unsigned long id : m_free) {
            m_live.erase(id);
        }
        m_free.clear();
    }
    std::map<unsigned long, int>& Live() { return m_live; }
    unsigned long Counter() const { return m_nCounter; }

private:
    unsigned long m_nCounter = 1;
    std::map<unsigned long, int> m_live;
    std::map<unsigned long, int> m_pending;
    std::set<unsigned long> m_free;
};

class CFuzzSession;

class CFuzzListener : public IConfMsgHandler {
public:
    CFuzzListener(CFuzzSession* pSession, int nFiling) : m_pSession(pSession), m_nFiling(nFiling) {}
    bool OnConfMsg() override;

private:
    CFuzzSession* m_pSession;
    int m_nFiling;
};

// One input's run: the registry, its listeners, and the model beside them. Each side
// records what it saw (calls, issued ids, nested run results) as a trace of numbers.
class CFuzzSession {
public:
    CFuzzSession() : m_pRegistry(new CConfMsgHandlerMgr()) {}

    ~CFuzzSession() {
        const size_t callsBefore = m_vecRealTrace.size();
        delete m_pRegistry;
        CSingleton<CConfMsgHandlerMgr>::m_pInstance = nullptr;
        FUZZ_CHECK(m_vecRealTrace.size() == callsBefore, "destruction calls nobody");
        // The listeners are deleted here, once: a registry that deleted one would make
        // this a double free.
    }

    void Run(CByteReader& input) {
        while (!input.Done() && m_nCalls < kMaxCalls) {
            const uint8_t op = input.Next();
            switch (op % 4) {
                case 0:
                case 1:
                    TopAdd(input.Next(), input.Next());
                    break;
                case 2:
                    TopRemove(input.Next());
                    break;
                default:
                    TopOnWork();
                    break;
            }
            CheckTraces();
        }
        TopOnWork();
        CheckTraces();
    }

    // Called by a listener of the registry.
    void OnRealCall(int filing) {
        ++m_nCalls;
        m_vecRealTrace.push_back(kCallMark + filing);
        const Filing self = m_vecFilings[filing];  // a copy: filing below may grow the vector
        switch (self.action) {
            case Action::kRemoveSelf:
                m_pRegistry->RemoveMsgHandler(self.nId);
                break;
            case Action::kRemoveOther:
                m_pRegistry->RemoveMsgHandler(IdOf(self.nParam));
                break;
            case Action::kAddListener:
            case Action::kAddAndRemove: {
                const int added = NewFiling(
                    false, (self.nParam & 1) != 0 ? Action::kRemoveSelf : Action::kNothing, 0);
                if (added < 0) {
                    break;
                }
                RealAdd(added);
                if (self.action == Action::kAddAndRemove) {
                    m_pRegistry->RemoveMsgHandler(m_vecFilings[added].nId);
                }
                break;
            }
            case Action::kNestedOnWork:
                if (NestsAgain(self, &m_vecRealCalls, filing)) {
                    m_vecRealTrace.push_back(m_pRegistry->OnWork() ? 1 : 0);
                }
                break;
            default:
                break;
        }
    }

private:
    // A nesting listener starts a run at its first 1 to 3 calls only; one that always did
    // would keep the run going for ever. Each side counts its own calls.
    static bool NestsAgain(const Filing& self, std::vector<int>* pCalls, int filing) {
        if (pCalls->size() <= static_cast<size_t>(filing)) {
            pCalls->resize(filing + 1, 0);
        }
        return ++(*pCalls)[filing] <= self.nParam % 3 + 1;
    }

    // Compares what the last call added to both traces; on a difference prints where.
    void CheckTraces() {
        const size_t common = std::min(m_vecRealTrace.size(), m_vecModelTrace.size());
        for (size_t i = m_nChecked; i < common; ++i) {
            if (m_vecRealTrace[i] != m_vecModelTrace[i]) {
                std::fprintf(stderr, "trace entry %zu: registry %lu, model %lu\n", i,
                             m_vecRealTrace[i], m_vecModelTrace[i]);
            }
            FUZZ_CHECK(m_vecRealTrace[i] == m_vecModelTrace[i], "the registry follows the model");
        }
        FUZZ_CHECK(m_vecRealTrace.size() == m_vecModelTrace.size(),
                   "the registry follows the model");
        m_nChecked = common;
    }

    // Trace entries: issued ids as they are, listener calls offset by this mark.
    static constexpr unsigned long kCallMark = 1UL << 40;

    int NewFiling(bool bNull, Action action, uint8_t nParam) {
        if (m_vecFilings.size() >= kMaxFilings) {
            return -1;
        }
        Filing filing;
        filing.bNull = bNull;
        filing.action = action;
        filing.nParam = nParam;
        m_vecFilings.push_back(filing);
        const int index = static_cast<int>(m_vecFilings.size()) - 1;
        m_vecListeners.emplace_back(bNull ? nullptr : new CFuzzListener(this, index));
        return index;
    }

    // The id filing nParam picks, in the registry's numbering, or a small raw id when it
    // picks no filing.
    unsigned long IdOf(uint8_t nParam) const {
        if (nParam < m_vecFilings.size()) {
            return m_vecFilings[nParam].nId;
        }
        return nParam - m_vecFilings.size();
    }
    unsigned long ModelIdOf(uint8_t nParam) const {
        if (nParam < m_vecModelIds.size()) {
            return m_vecModelIds[nParam];
        }
        return nParam - m_vecModelIds.size();
    }

    void RealAdd(int filing) {
        const unsigned long id = m_pRegistry->AddMsgHandler(m_vecListeners[filing].get());
        m_vecFilings[filing].nId = id;
        m_vecRealTrace.push_back(id);
    }

    void ModelAdd(int filing) {
        const unsigned long id = m_model.Add(filing);
        if (m_vecModelIds.size() <= static_cast<size_t>(filing)) {
            m_vecModelIds.resize(filing + 1, 0);
        }
        m_vecModelIds[filing] = id;
        m_vecModelTrace.push_back(id);
    }

    void TopAdd(uint8_t kind, uint8_t nParam) {
        const bool bNull = kind % 8 == 0;
        const Action action =
            static_cast<Action>((kind / 8) % static_cast<uint8_t>(Action::kCount));
        const int filing = NewFiling(bNull, action, nParam);
        if (filing < 0) {
            return;
        }
        RealAdd(filing);
        ModelAdd(filing);
    }

    void TopRemove(uint8_t choice) {
        const uint8_t nParam = choice / 4;
        switch (choice % 4) {
            case 0:  // a filing, or a small raw id
            case 1:
                m_pRegistry->RemoveMsgHandler(IdOf(nParam));
                m_model.Remove(ModelIdOf(nParam));
                break;
            case 2: {  // an id not issued yet, which a later filing may get
                const unsigned long id = m_model.Counter() + nParam % 3;
                m_pRegistry->RemoveMsgHandler(id);
                m_model.Remove(id);
                break;
            }
            default:  // the id 0, which is never issued
                m_pRegistry->RemoveMsgHandler(0);
                m_model.Remove(0);
                break;
        }
    }

    void TopOnWork() {
        m_vecRealTrace.push_back(m_pRegistry->OnWork() ? 1 : 0);  // after its calls
        // Passes follow one another for as long as a listener of the last one asked for
        // one more.
        do {
            m_bModelPassRequested = false;
            m_model.FileAndErase();
            // The walk: entries blanked during it are passed over when reached; filings
            // made during it wait in the pending table, so the live table keeps its keys.
            for (auto& entry : m_model.Live()) {
                const int filing = entry.second;
                if (filing < 0 || m_vecFilings[filing].bNull) {
                    continue;
                }
                ModelCall(filing);
            }
        } while (m_bModelPassRequested);
        m_vecModelTrace.push_back(1);  // a run from outside any listener runs
    }

    void ModelCall(int filing) {
        m_vecModelTrace.push_back(kCallMark + filing);
        const Filing self = m_vecFilings[filing];
        switch (self.action) {
            case Action::kRemoveSelf:
                m_model.Remove(m_vecModelIds[filing]);
                break;
            case Action::kRemoveOther:
                m_model.Remove(ModelIdOf(self.nParam));
                break;
            case Action::kAddListener:
            case Action::kAddAndRemove: {
                const int added = NextNestedFiling();
                if (added < 0) {
                    break;
                }
                ModelAdd(added);
                if (self.action == Action::kAddAndRemove) {
                    m_model.Remove(m_vecModelIds[added]);
                }
                break;
            }
            case Action::kNestedOnWork:
                if (NestsAgain(self, &m_vecModelCalls, filing)) {
                    m_bModelPassRequested = true;
                    m_vecModelTrace.push_back(1);  // granted as one more pass
                }
                break;
            default:
                break;
        }
    }

    // The filing that the real listener made at the matching point of the real run: the
    // first one the model has not given an id yet, since both sides file in the same
    // order. -1 when the real listener could make none (the bound was reached).
    int NextNestedFiling() const {
        const size_t index = m_vecModelIds.size();
        return index < m_vecFilings.size() ? static_cast<int>(index) : -1;
    }

    CConfMsgHandlerMgr* m_pRegistry;
    CRegistryModel m_model;
    std::vector<Filing> m_vecFilings;
    std::vector<std::unique_ptr<CFuzzListener>> m_vecListeners;
    std::vector<unsigned long> m_vecModelIds;  // the model's id for each filing
    std::vector<unsigned long> m_vecRealTrace;
    std::vector<unsigned long> m_vecModelTrace;
    std::vector<int> m_vecRealCalls;   // calls of each filing's listener, as each side saw
    std::vector<int> m_vecModelCalls;  // them
    bool m_bModelPassRequested = false;
    size_t m_nCalls = 0;
    size_t m_nChecked = 0;  // trace entries compared so far
};

bool CFuzzListener::OnConfMsg() {
    m_pSession->OnRealCall(m_nFiling);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CByteReader input(data, size);
    CFuzzSession session;
    session.Run(input);
    return 0;
}

#include "protocol/machineInfoProHandler.h"

#include <cstddef>

#include "common/logFailure.h"
#include "msgTransmit.h"
#include "protocol/jsonHelper.h"
#include "protocol/machineInfoRspProtocol.h"

namespace {

constexpr size_t kRequestPoolSize = 1024;
constexpr size_t kParseStackCapacity = 1024;  // RapidJSON's default

}  // namespace

void CMachineInfoProHandler::handler(const std::string& body) {
    if (body.empty()) {
        LogFailure("Machine Info Msg Null");
        return;
    }
    // A request holds two short strings: its document fits in a buffer on the stack, and
    // only a larger one takes further room from the heap. Handed its parse stack's
    // allocator, the document does not make one on the heap either.
    alignas(std::max_align_t) char poolBuffer[kRequestPoolSize];
    orvel_json::PoolAllocator pool(poolBuffer, sizeof(poolBuffer));
    CThrowingAllocator stackAllocator;
    orvel_json::Document doc(&pool, kParseStackCapacity, &stackAllocator);
    if (!CJsonHelper::ParseBody(body, doc)) {
        LogFailure("jsonMsg parse error for msg machine");
        return;
    }
    if (doc.IsNull() || !doc.IsObject()) {
        LogFailure("jsonMsg Empty for msg machine");
        return;
    }

    std::string cmdIdx = CJsonHelper::GetStringByKey(doc, "cmd_idx");
    if (cmdIdx.empty()) {
        LogFailure("cmd_idx Empty");
        cmdIdx = "-1";
    }
    CMachineInfoRspProtocol report;
    report.SetCmdIdx(cmdIdx);
    const std::string traceId = CJsonHelper::GetStringByKey(doc, "traceId");

    std::string type;
    std::string reply;
    // The transmitter's priority and flags for this reply, fixed by the host's contract.
    constexpr int kReplyPriority = 2;
    constexpr int kReplyFlags = 0;
    if (report.Serialize(type, reply)) {
        GetMsgTransmitInstance()->SendMsg(type, reply, traceId, kReplyPriority, kReplyFlags);
    }
}

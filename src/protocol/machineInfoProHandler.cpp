#include "protocol/machineInfoProHandler.h"

#include <cstddef>

#include "logLevels.h"
#include "msgTransmit.h"
#include "protocol/jsonHelper.h"
#include "protocol/machineInfoRspProtocol.h"
#include "zulLogMessage.h"

namespace {

constexpr size_t kRequestPoolSize = 1024;
constexpr size_t kParseStackCapacity = 1024;  // RapidJSON's default

void LogFailure(const char* text) {
    zul::CLogMessage::GetInstance()->WriteLogMessage(text, kLogLevelError);
}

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
    if (report.Serialize(type, reply)) {
        GetMsgTransmitInstance()->SendMsg(type, reply, traceId, 2, 0);
    }
}

#include "eventHttpClient.h"

bool CEventHttpClient::SetHttpsEnable(bool bEnable) {
    m_pWriter->Https(bEnable);
    return true;
}

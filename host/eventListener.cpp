#include "eventListener.h"

bool CEventListener::OnConfMsg() {
    m_pWriter->Notify(m_strName, m_nId);
    return true;
}

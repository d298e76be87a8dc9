#include "orvelControl.h"

#include "control/orvelControlPrivate.h"

COrvelControl::COrvelControl() : m_pPrivate(new COrvelControlPrivate()) {}

COrvelControl::~COrvelControl() {
    if (m_pPrivate != nullptr) {
        delete m_pPrivate;  // its destructor stops the module
        m_pPrivate = nullptr;
    }
}

bool COrvelControl::Init(const std::string& processName) {
    if (m_pPrivate == nullptr) {
        return false;
    }
    return m_pPrivate->Init(processName);
}

bool COrvelControl::GetSwitchByKey(const std::string& key, std::string& value) {
    if (m_pPrivate == nullptr) {
        return false;
    }
    return m_pPrivate->GetSwitchByKey(key, value);
}

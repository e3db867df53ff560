/*
 * Owns the text cJSON_Print allocates; cJSON_free accepts null.
 */
#include "Interface/JsonText.h"

JsonText::JsonText(const cJSON* pItem) : m_pText(pItem != nullptr ? cJSON_Print(pItem) : nullptr) {}

JsonText::~JsonText()
{
    cJSON_free(m_pText);
}

// The settings store on any bytes as its file: the file is read in text mode, its first line is
// parsed, every text value is read back through the locked lookup and decoded as hex text and as
// each stored record, and the document printed to memory parses back to the same document.

#include "base/ConfigStore.h"
#include "base/HexCodec.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/ParamHexCodec.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"
#include "support/FuzzCheck.h"
#include "support/FuzzFile.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// cJSON_Delete frees the whole tree, so the section, key and match pointers taken from a document
// hold only while its Json owner lives.
struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Folds only A to Z and leaves other bytes, such as those of UTF-8 sequences, as they are.
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // The loop stops at the shorter name's end, so "key" against "keys" compares '\0' with 's' and
    // fails.
    return *a == *b;
}

// The first member of object whose name matches name without case, as the store finds it.
const cJSON* FirstMatch(const cJSON* object, const char* name)
{
    for (const cJSON* p = object->child; p != nullptr; p = p->next) {
        if (SameName(p->string, name))
            return p;
    }
    return nullptr;
}

// Records are compared through their encoded text: the text of a new record is kept first, to show
// whether a failed decode changed anything.
template <class Record>
void CheckRecord(const std::string& value, bool (*decode)(Record*, std::string_view),
                 bool (*encode)(const Record*, std::string&))
{
    Record record;
    std::string before;
    FuzzCheck(encode(&record, before), "encode a new record");
    const bool decoded = decode(&record, value);
    std::string after;
    FuzzCheck(encode(&record, after), "encode a decoded record");
    // Two hex digits per byte: the text covers the entire record.
    FuzzCheck(after.size() == 2 * sizeof(Record), "image size");
    if (!decoded) {
        FuzzCheck(after == before, "failed decode leaves the record");
        return;
    }
    // A second record starts fresh, so nothing left from the first decode can hide a value the
    // text fails to carry.
    Record again;
    FuzzCheck(decode(&again, after), "encoded text decodes");
    std::string third;
    FuzzCheck(encode(&again, third) && third == after, "codec round trip");
}

void CheckValue(const std::string& value)
{
    const std::string bytes = HexDecode(value);
    // An empty result passes, as not every setting is hex text.
    FuzzCheck(bytes.empty() || HexEncode(bytes).size() == value.size(), "hex round trip size");
    if (!bytes.empty()) {
        // HexEncode is expected to give capital digits, so "0a" has to come back as "0A".
        std::string upper = value;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        }
        FuzzCheck(HexEncode(bytes) == upper, "hex round trip");
    }
    CheckRecord<tag_KSPrint>(value, DecodePrinterRecord, EncodePrinterRecord);
    CheckRecord<tagPrintParam>(value, DecodePrintParam, EncodePrintParam);
    CheckRecord<tagLayerPara>(value, DecodeLayerPara, EncodeLayerPara);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const FuzzFile file(pData, nSize);
    // Declared before both stores that are given it, so it is destroyed after them.
    CSemaphore lock(1, 1);
    ConfigStore store(lock);
    const std::string path = file.Path();
    store.Load(std::wstring(path.begin(), path.end()));

    // Load's result is not looked at: whatever the input, the store must still print an object.
    const std::string printed = store.Print();
    const Json document(cJSON_Parse(printed.c_str()));
    FuzzCheck(cJSON_IsObject(document.get()), "the document is an object");
    for (const cJSON* section = document->child; section != nullptr; section = section->next) {
        // A lookup by name reaches only the first of the sections "A" and "a", so a later one is
        // skipped.
        if (!cJSON_IsObject(section) || FirstMatch(document.get(), section->string) != section)
            continue;
        for (const cJSON* key = section->child; key != nullptr; key = key->next) {
            std::string value;
            const bool found = store.Get(value, section->string, key->string);
            // Repeated keys are not skipped: with "K":1 before "k":"x", both lookups must fail,
            // because the first match is a number.
            const cJSON* first = FirstMatch(section, key->string);
            const bool text = cJSON_IsString(first) && first->valuestring[0] != '\0';
            FuzzCheck(found == text, "lookup finds the first text member");
            if (found) {
                FuzzCheck(value == first->valuestring, "lookup gives the member's text");
                CheckValue(value);
            }
        }
    }

    ConfigStore reloaded(lock);
    FuzzCheck(reloaded.Parse(printed), "the printed document parses");
    // Comparing printed texts also covers member order and repeated names.
    FuzzCheck(reloaded.Print() == printed, "the document survives printing and parsing");
    return 0;
}

/*
 * Holds the program's texts in three languages and shows message boxes whose buttons are labelled
 * from them. A lookup walks the rows by key and picks the column of the language. Until the table
 * has been initialised, every lookup gives an empty string, so initialisation must come before the
 * first text or box. The current language is one atomic index that lookups, box requests and the
 * settings writer share. It starts as English and changes only through the setter; working out the
 * preferred language from settings or environment leaves it alone, so the caller has to pass that
 * result on.
 */
#include "base/MessageTable.h"

#include "base/ConfigStore.h"
#include "base/IShellDisplay.h"
#include "base/Log.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

using Row = MessageTable::Row;

// Keys are exactly what callers pass: the blank in the slicing error and the two blanks of the
// material shortage are no-break spaces, the comma after "Success" is the full-width comma, and
// trailing blanks belong to their keys. Rows with an empty Italian text read in English.
constexpr std::array<Row, MessageTable::kFilledRowCount> kRows = {{
    {L"ERROR", L"ERROR", L"发生错误", L"Errore"},
    {L"ERROR: Task cannot be performed during printing", L"ERROR: Task cannot be performed during printing",
     L"错误：打印过程中无法执行此操作", L"ERRORE: operazione non eseguibile durante la stampa"},
    {L"ERROR: Incorrect material", L"ERROR: Incorrect material", L"错误：材料不正确",
     L"ERRORE: materiale non corretto"},
    {L"ERROR: Printer status error", L"ERROR: Printer status error", L"错误：打印机状态错误",
     L"ERRORE: stato della stampante non valido"},
    {L"ERROR: Slicing\u00A0error", L"ERROR: Slicing\u00A0error", L"错误：切片出错",
     L"ERRORE: errore di slicing"},
    {L"ERROR: Printer connection error", L"ERROR: Printer connection error", L"错误：打印机连接错误",
     L"ERRORE: errore di connessione alla stampante"},
    {L"ERROR: Data transfer failure", L"ERROR: Data transfer failure", L"错误：数据传输失败",
     L"ERRORE: trasferimento dati non riuscito"},
    {L"ERROR: Printer is busy,please stop and try again", L"ERROR: Printer is busy,please stop and try again",
     L"错误：打印机忙，请停止后重试", L""},
    {L"ERROR: Printer\u00A0material\u00A0shortage,still continue?",
     L"ERROR: Printer\u00A0material\u00A0shortage,still continue?", L"错误：打印机材料不足，是否继续？",
     L"ERRORE: materiale insufficiente, continuare comunque?"},
    {L"ERROR: Printer support material shortage,still continue?",
     L"ERROR: Printer support material shortage,still continue?", L"错误：打印机支撑材料不足，是否继续？",
     L"ERRORE: materiale di supporto insufficiente, continuare comunque?"},
    {L"ERROR: Nozzleheight set error</br>Correct range:", L"ERROR: Nozzleheight set error</br>Correct range:",
     L"错误：喷嘴高度设置错误</br>正确范围：",
     L"ERRORE: impostazione dell'altezza dell'ugello errata</br>Intervallo corretto:"},
    {L"Repeat last print?", L"Repeat last print?", L"重复上次打印？", L"Ripetere l'ultima stampa?"},
    {L"ERROR: Other error ", L"ERROR: Other error ", L"错误：其他错误 ", L"ERRORE: altro errore "},
    {L"Language test", L"The current language is English", L"当前语言为中文",
     L"La lingua corrente è Italiano"},
    {L"Are you sure to stop the print job?", L"Are you sure to stop the print job?",
     L"确定要停止打印任务吗？", L"Interrompere davvero la stampa?"},
    {L"Found a new version", L"Found a new version", L"发现新版本", L"Trovata una nuova versione"},
    {L",download it immediately?", L",download it immediately?", L"，是否立即下载？",
     L", scaricarla subito?"},
    {L"[YES]: Update immediately", L"[YES]: Update immediately", L"[是]：立即更新", L"[SI]: Aggiorna subito"},
    {L"[NO]: Remind me later", L"[NO]: Remind me later", L"[否]：稍后提醒我", L"[NO]: Ricordamelo più tardi"},
    {L"[CANCEL]: Switch off update reminder", L"[CANCEL]: Switch off update reminder",
     L"[取消]：关闭更新提醒", L"[CANCELLA]: Disattiva il promemoria degli aggiornamenti"},
    {L"Note: Download will be run in the background, after the completion of the notice",
     L"Note: Download will be run in the background, after the completion of the notice",
     L"注意：下载将在后台进行，完成后会通知您",
     L"Nota: il download avverrà in background, al termine verrà mostrato un avviso"},
    {L"Update", L"Update", L"更新", L"Aggiornamento"},
    {L"No new version", L"No new version", L"没有新版本", L"Nessuna nuova versione"},
    {L"ERROR: The model is opening, please try again later",
     L"ERROR: The model is opening, please try again later", L"错误：模型正在打开，请稍后重试",
     L"ERRORE: il modello è in apertura, riprovare più tardi"},
    {L"ERROR: Temperature is too high", L"ERROR: Temperature is too high", L"错误：温度过高",
     L"ERRORE: temperatura troppo alta"},
    {L"ERROR: Sensor not connected", L"Sensor not connected", L"传感器未连接",
     L"ERRORE: Sensore non connesso"},
    {L"ERROR: Calibration failure", L"ERROR: Calibration failure", L"错误：校准失败",
     L"ERRORE: calibrazione non riuscita"},
    {L"ERROR: Printer is busy", L"ERROR: Printer is busy", L"错误：打印机忙", L"ERRORE: stampante occupata"},
    {L"Success\uFF0CPlease reset nozzle height before printing",
     L"Success\uFF0CPlease reset nozzle height before printing", L"成功，请在打印前重新设置喷嘴高度",
     L"Operazione riuscita, reimpostare l'altezza dell'ugello prima di stampare"},
    {L"ERROR: Printer error", L"ERROR: Printer error", L"错误：打印机错误",
     L"ERRORE: errore della stampante"},
    {L"Print: ", L"Print: ", L"打印：", L"Stampa: "},
    {L"Material: ", L"Material: ", L"材料：", L"Materiale: "},
    {L"g", L"g", L"克", L"g"},
    {L"H", L"H", L"小时", L"H"},
    {L"M", L"M", L"分钟", L"M"},
    {L"S", L"S", L"秒", L"S"},
    {L"ERROR: Templete directory get error", L"ERROR: Templete directory get error",
     L"错误：无法获取临时目录", L"ERRORE: impossibile trovare la cartella temporanea"},
    {L"ERROR: Create dir error", L"ERROR: Create dir error", L"错误：无法创建目录",
     L"ERRORE: impossibile creare la cartella"},
    {L"ERROR: Copy UpdateFile Error_APP", L"ERROR: Copy UpdateFile Error_APP", L"错误：复制更新文件失败_APP",
     L"ERRORE: copia del file di aggiornamento non riuscita_APP"},
    {L"ERROR: Copy UpdateFile Error_DLL", L"ERROR: Copy UpdateFile Error_DLL", L"错误：复制更新文件失败_DLL",
     L"ERRORE: copia del file di aggiornamento non riuscita_DLL"},
    {L"ERROR: Nozzleheight set error", L"ERROR: Nozzleheight set error", L"错误：喷嘴高度设置错误",
     L"ERRORE: impostazione dell'altezza dell'ugello errata"},
    {L"ERROR:Model does not exist", L"ERROR:Model does not exist", L"错误：模型不存在",
     L"ERRORE: il modello non esiste"},
    {L"OK", L"OK", L"确定", L"OK"},
    {L"CANCEL", L"CANCEL", L"取消", L"Cancella"},
    {L"YES", L"YES", L"是", L"Si"},
    {L"NO", L"NO", L"否", L"No"},
    {L"ABORT", L"ABORT", L"退出", L"Annulla"},
    {L"RETRY", L"RETRY", L"重试", L"Riprova"},
    {L"IGNORE", L"IGNORE", L"忽略", L"Ignora"},
    {L"Save successful", L"Save successful", L"保存成功", L"Salvataggio riuscito"},
    {L"Save failed", L"Save failed", L"保存失败", L"Salvataggio non riuscito"},
    {L"Downloading, please wait", L"Downloading, please wait", L"正在下载，请稍候",
     L"Download in corso, attendere"},
    {L",upgrade now?", L",upgrade now?", L"，是否立即升级？", L", aggiornare ora?"},
    {L"Level data save error", L"Level data save error", L"调平数据保存失败",
     L"Errore nel salvataggio dei dati di livellamento"},
    {L"ERROR: Printer no response", L"ERROR: Printer no response", L"错误：打印机无响应",
     L"ERRORE: la stampante non risponde"},
    {L"ERROR: Printer password error", L"ERROR: Printer password error", L"错误：打印机密码错误",
     L"ERRORE: password della stampante errata"},
    {L"ERROR: Printer connected by other clients", L"ERROR: Printer connected by other clients",
     L"错误：打印机已被其他客户端连接", L"ERRORE: stampante già connessa ad altri client"},
    {L"ERROR: Printer none certification", L"ERROR: Printer none certification", L"错误：打印机未认证",
     L"ERRORE: stampante non certificata"},
    {L"Connection OK", L"Connection OK", L"连接成功", L"Connessione riuscita"},
    {L"Connection Error", L"Connection Error", L"连接错误", L"Errore di connessione"},
    {L"Can not Save more than 4 millon facets model", L"Can not Save more than 4 millon facets model",
     L"无法保存超过400万个面片的模型", L""},
    {L"Please close the front door", L"Please close the front door", L"请关门前门板",
     L"Chiudere lo sportello anteriore"},
    {L"Can not Open more than 1 millon facets temporarily in WIN32 System",
     L"Can not Open more than 1 millon facets temporarily in WIN32 System",
     L"在WIN32系统中暂时无法打开超过100万个面片的模型", L""},
    {L"Print job stopped at ", L"Print job stopped at ", L"打印任务停止于第", L""},
    {L"th layer, resume the print?", L"th layer, resume the print?", L"层，是否继续打印？", L""},
    {L"ERROR: Can't resume the broken print job", L"ERROR: Can't resume the broken print job",
     L"错误：无法恢复中断的打印任务", L""},
    {L"ERROR: Data transfer failed, try again?", L"ERROR: Data transfer failed, try again?",
     L"错误：数据传输失败，是否重试？", L""},
    {L"OpenGL Version Too Low! Check your Graphic Drivers!",
     L"OpenGL Version Too Low! Check your Graphic Drivers!", L"OpenGL版本过低！请检查显卡驱动！", L""},
    {L"ERROR: Settings cannot be saved",
     L"ERROR: Settings cannot be saved: the settings folder cannot be written. Changes made now will be lost.",
     L"错误：无法保存设置：设置文件夹无法写入。现在所做的更改将会丢失。",
     L"ERRORE: impossibile salvare le impostazioni: la cartella delle impostazioni non è scrivibile. "
     L"Le modifiche fatte ora andranno perse."},
    {L"ERROR: Models differ in layer thickness", L"ERROR: Models differ in layer thickness",
     L"错误：模型的层厚不一致", L"ERRORE: i modelli hanno spessori di strato diversi"},
    {L"ERROR: Not a model file", L"ERROR: Only model files (*.stl, *.qv3) can be opened",
     L"错误：只能打开模型文件（*.stl、*.qv3）", L"ERRORE: si possono aprire solo file di modelli (*.stl, *.qv3)"},
}};

// Handed out by reference for any index without a filled row, so it must live as long as the
// program.
constexpr Row kEmptyRow{};

// The rows are compile-time constants and need no filling; this flag alone decides whether GetRow
// hands them out.
std::atomic<bool> g_filled{false};

// The user-interface language as an index into kLanguages; the message-box language follows it.
enum Language { kEnglish, kChinese, kItalian };
// The name is the code kept in the settings and compared in Translate; the id travels with a
// message box request.
struct LanguageInfo {
    std::string_view name;
    std::uint16_t messageBoxId;
};
// Indexed by the Language enumeration, so the entries must keep its order: kItalian is 2 and finds
// "it" with 1040. A new language needs an entry in both, a branch in LanguageIndex and
// LanguageOfLocale, and a text column that Translate knows.
constexpr std::array<LanguageInfo, 3> kLanguages = {{{"en", 1033}, {"zh", 2052}, {"it", 1040}}};

// Atomic, because texts may be looked up on one thread while another switches the language.
std::atomic<int> g_language{kEnglish};

// Matches the exact code only. Anything else, such as "ZH", "zh_CN" or an empty string, becomes
// English, so the result is a valid index into kLanguages.
Language LanguageIndex(std::string_view language)
{
    if (language == "zh")
        return kChinese;
    if (language == "it")
        return kItalian;
    return kEnglish;
}

// The key is looked up in the message table for the label; the id is the answer that
// ShowMessageBox later sorts into its result.
struct ButtonKey {
    const wchar_t* key;
    std::int32_t id;
};

// The buttons of a box type (its low four bits), in their order on the box.
std::vector<ButtonKey> ButtonsOf(std::uint32_t type)
{
    // Higher bits of the type do not change the buttons: 0x24 & 0x0F is 4, which gives YES and NO.
    switch (type & 0x0F) {
    case 1:
        return {{L"OK", 1}, {L"CANCEL", 2}};
    case 2:
        return {{L"ABORT", 3}, {L"RETRY", 4}, {L"IGNORE", 5}};
    case 3:
        return {{L"YES", 6}, {L"NO", 7}, {L"CANCEL", 2}};
    case 4:
        return {{L"YES", 6}, {L"NO", 7}};
    case 5:
        return {{L"RETRY", 4}, {L"CANCEL", 2}};
    // Type 0 and the values 6 to 15 end up here, so a box has at least one button.
    default:
        return {{L"OK", 1}};
    }
}

} // namespace

// Opens the table for GetRow. Calling it again changes nothing, and there is no way to close the
// table again.
void MessageTable::Init()
{
    g_filled.store(true, std::memory_order_release);
}

// An index past the filled rows and a table that is not yet initialised give the same empty row,
// so callers can loop up to kRowCount without a check of their own.
const MessageTable::Row& MessageTable::GetRow(std::size_t index)
{
    if (index < kRows.size() && g_filled.load(std::memory_order_acquire))
        return kRows[index];
    return kEmptyRow;
}

// Searches from the first row and stops at the first match, so of two rows with the same key the
// later one would never be read. The key must match exactly, including case, punctuation and
// blanks.
std::wstring MessageTable::Translate(std::wstring_view key, std::string_view language)
{
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const Row& row = GetRow(i);
        if (row.key != key)
            continue;
        // English is the starting choice, so a language code other than "zh" and "it" reads in
        // English. The English text is a column of its own and may differ from the key: "Language
        // test" reads "The current language is English".
        std::wstring_view text = row.english;
        if (language == "zh")
            text = row.chinese;
        else if (language == "it")
            text = row.italian;
        // A missing translation falls back to English here: "Print job stopped at " with "it"
        // gives the English text.
        return std::wstring(text.empty() ? row.english : text);
    }
    // An unknown key yields an empty string and not the key itself, so a mistyped key shows up as
    // blank text.
    return {};
}

void InitMessageTable()
{
    MessageTable::Init();
}

// Uses the language in force at the moment of the call; strings fetched earlier do not change when
// the language does.
std::wstring TranslateText(const std::wstring& key)
{
    return MessageTable::Translate(key, CurrentLanguage());
}

// Maps any input to one of the three known codes: "it" stays "it", while "fr" and "" become "en".
std::string NormalizeLanguage(std::string_view language)
{
    return std::string(kLanguages[LanguageIndex(language)].name);
}

// Compares only the beginning, because locale names carry territory and encoding: "zh_CN.UTF-8"
// gives "zh". "C" and an empty name give "en". The comparison is case-sensitive.
std::string LanguageOfLocale(std::string_view locale)
{
    if (locale.starts_with("zh"))
        return "zh";
    if (locale.starts_with("it"))
        return "it";
    return "en";
}

// Finds the preferred language without making it current; SetLanguage does that. A stored setting
// wins and is returned as it was read, without being normalised. If settings are not wanted or
// hold no value, the environment decides.
void GetLanguage(std::string& out, bool fromSettings)
{
    if (fromSettings && GetConfigValue(out, "Global", "Language"))
        return;
    std::string_view locale;
    // The first variable that is set and not empty wins. With LC_ALL empty, LC_MESSAGES unset and
    // LANG "it_IT.UTF-8", the result is "it"; with none set, the locale stays empty and the result
    // is "en".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    out = LanguageOfLocale(locale);
}

// Switches the running program and stores the choice. The code is normalised first, so "fr" is
// stored as "en" and an unknown code never reaches the settings from here.
void SetLanguage(std::string_view language)
{
    const Language index = LanguageIndex(language);
    g_language.store(index);
    SetConfigValue("Global", "Language", kLanguages[index].name);
}

std::string CurrentLanguage()
{
    return std::string(kLanguages[g_language.load()].name);
}

std::uint16_t MessageBoxLanguage()
{
    return kLanguages[g_language.load()].messageBoxId;
}

// Reduces the pressed button to three results: 0 for OK or YES, 1 for CANCEL or NO, 2 for
// everything else. In a RETRY and CANCEL box, RETRY therefore gives 2 and CANCEL gives 1. Text and
// caption are shown as passed, so callers translate them beforehand; only the button labels are
// translated here.
int ShowMessageBox(std::uint32_t type, const std::wstring& text, const std::wstring& caption)
{
    // With no display installed nobody could answer, so the message goes to the log and the caller
    // gets the "everything else" result at once.
    if (!IShellDisplay::Current()) {
        WriteLog(L"MessageBox ", caption, L": ", text);
        return 2;
    }
    IShellDisplay::MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.type = type;
    request.language = MessageBoxLanguage();
    for (const ButtonKey& button : ButtonsOf(type))
        request.buttons.push_back({TranslateText(button.key), button.id});
    switch (ShowMessageBoxAndWait(request)) {
    case 1:
    case 6:
        return 0;
    case 2:
    case 7:
        return 1;
    default:
        return 2;
    }
}

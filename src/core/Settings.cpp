/*
 * Loads and saves the program's settings groups, each from its own section of one INI file that
 * Settings holds after open(). Every load and save goes through file(), which throws SettingsError
 * until open() has been called. Text values fall back to built-in defaults through
 * ReadSettingDefault, while other types fall back to the member's current value. Saves put their
 * writes into an IniFile::Batch and commit it last. Database directories default to folders beside
 * the program, and QUENTO.INI, found in the configuration folders, supplies the default TORVA
 * path.
 */
#include "core/Settings.h"

#include "core/AppContext.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <utility>

namespace kiro {

namespace {

// Section names of KIRO.INI, each shared by the load and the save of its group.
const QString kSystem = QStringLiteral("System");
const QString kSpecial = QStringLiteral("Special");
const QString kDatabases = QStringLiteral("Databases");
const QString kPDB = QStringLiteral("PDB");
const QString kProject = QStringLiteral("Project");
const QString kPrintouts = QStringLiteral("Printouts");
const QString kPrinter = QStringLiteral("Printer");
const QString kCurves = QStringLiteral("Curves");
const QString kTORVA = QStringLiteral("TORVA");

// Section Databases in the order its keys are read, each key with the
// folder beside the program that is its default.
struct DirKey {
    const char* key;
    // A pointer to member, so that one loop can read and normalise every directory field of
    // DatabaseSettings.
    QString DatabaseSettings::*member;
};
// Adding a key here makes LoadDatabaseSettings read and normalise it. SaveDatabaseSettings lists
// its keys separately and must be extended by hand, and the array size must match the number of
// entries.
constexpr std::array<DirKey, 9> kDirKeys = {{
    {"NetDir", &DatabaseSettings::NetDir},
    {"System", &DatabaseSettings::System},
    {"Projects", &DatabaseSettings::Projects},
    {"Language", &DatabaseSettings::Language},
    {"PDB", &DatabaseSettings::PDB},
    {"Address", &DatabaseSettings::Address},
    {"ExtProds", &DatabaseSettings::ExtProds},
    {"ExtComplex", &DatabaseSettings::ExtComplex},
    {"Spares", &DatabaseSettings::Spares},
}};

// Matches a Databases key without regard to case and maps it to a folder name. PDB gives
// PDB_<major>.<minor>, so 1 and 80 give PDB_1.80, and ExtProds and ExtComplex share External.
// NetDir and unknown keys give an empty result.
QString defaultFolder(const QString& key)
{
    if (key.compare(QLatin1String("PDB"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PDB_%1.%2").arg(kPDBVersionMajor).arg(kPDBVersionMinor);
    if (key.compare(QLatin1String("ExtProds"), Qt::CaseInsensitive) == 0 ||
        key.compare(QLatin1String("ExtComplex"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("External");
    for (const char* name : {"System", "Projects", "Language", "Address", "Spares"}) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(name);
    }
    return {};
}

} // namespace

Settings::Settings() = default;
Settings::~Settings() = default;

void Settings::open(const QString& path)
{
    // Replaces any file opened before. The groups already loaded keep their values until they are
    // loaded again.
    m_file = std::make_unique<IniFile>(path, IniFile::Encoding::Utf8);
}

void Settings::close()
{
    m_file.reset();
}

IniFile& Settings::file()
{
    // Reuses the const overload so that the not-open check lives in one place. The cast only
    // restores the non-constness this overload already had.
    return const_cast<IniFile&>(std::as_const(*this).file());
}

const IniFile& Settings::file() const
{
    if (!m_file)
        throw SettingsError(QStringLiteral("The settings file is not open."));
    return *m_file;
}

void Settings::resetToDefaults()
{
    // Value-initialising each group runs its default member initialisers, so every field gets back
    // the value written in Settings.h.
    m_system = {};
    m_special = {};
    m_databases = {};
    m_pdb = {};
    m_project = {};
    m_printouts = {};
    m_printer = {};
    m_curves = {};
    m_torva = {};
}

QString Settings::DefaultDatabaseFolder(const QString& key)
{
    return defaultFolder(key);
}

QString Settings::ReadSettingDefault(const QString& section, const QString& key, const QString& def) const
{
    // A missing key and an empty value both give def, so text stored as empty reads back as the
    // default.
    const QString value = file().readString(section, key);
    return value.isEmpty() ? def : value;
}

QString Settings::DefaultDatabaseDir(const QString& key) const
{
    if (key.compare(QLatin1String("NetDir"), Qt::CaseInsensitive) == 0)
        return m_file ? m_file->readString(kDatabases, QStringLiteral("Projects")) : QString();
    const QString folder = defaultFolder(key);
    // The folder is appended to exeDir() with no separator added. For example, if exeDir() is
    // "/opt/kiro/", key Spares gives "/opt/kiro/Spares/".
    return folder.isEmpty() ? QString() : app().exeDir() + folder + QLatin1Char('/');
}

// ----------------------------------------------------------------- System --

void Settings::LoadSystemSettings()
{
    // A fresh group supplies the built-in texts, since m_system may already hold values from an
    // earlier load.
    const SystemSettings builtIn;
    m_system.DefaultCurrency = ReadSettingDefault(kSystem, QStringLiteral("DefaultCurrency"), builtIn.DefaultCurrency);
    m_system.Language = ReadSettingDefault(kSystem, QStringLiteral("Language"), builtIn.Language);
}

void Settings::SaveSystemSettings()
{
    IniFile& f = file();
    // The writes inside the batch go to the file together when commit() runs at the end.
    IniFile::Batch batch(f);
    f.writeString(kSystem, QStringLiteral("DefaultCurrency"), m_system.DefaultCurrency);
    f.writeString(kSystem, QStringLiteral("Language"), m_system.Language);
    batch.commit();
}

// ---------------------------------------------------------------- Special --

void Settings::LoadSpecialSettings()
{
    const IniFile& f = file();
    // The current member is the default, so a missing key keeps what the program already holds.
    m_special.ZeroMultiple = f.readBool(kSpecial, QStringLiteral("ZeroMultiple"), m_special.ZeroMultiple);
    // The default is empty, and upper-casing on load keeps the member in upper case whatever the
    // file holds. For example, "dem" becomes "DEM".
    m_special.ZeroMultipleSeries = ReadSettingDefault(kSpecial, QStringLiteral("ZeroMultipleSeries"), {}).toUpper();
}

void Settings::SaveSpecialSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    f.writeBool(kSpecial, QStringLiteral("ZeroMultiple"), m_special.ZeroMultiple);
    f.writeString(kSpecial, QStringLiteral("ZeroMultipleSeries"), m_special.ZeroMultipleSeries);
    batch.commit();
}

// -------------------------------------------------------------- Databases --

void Settings::LoadDatabaseSettings()
{
    IniFile& f = file();
    // This load writes NetDir and PDB back, so it opens a batch just as the saves do.
    IniFile::Batch batch(f);
    DatabaseSettings& d = m_databases;
    d.UseProjDirAsNetDir = f.readBool(kDatabases, QStringLiteral("UseProjDirAsNetDir"), d.UseProjDirAsNetDir);
    for (const DirKey& k : kDirKeys) {
        const QString key = QLatin1String(k.key);
        // Each directory falls back to its folder beside the program. NetDir falls back to the raw
        // Projects value, which is empty when Projects is unset.
        d.*k.member = ReadSettingDefault(kDatabases, key, DefaultDatabaseDir(key));
    }
    // Recorded before NetDir is normalised or replaced below, so the write-back depends only on
    // what was read.
    const bool netDirEmpty = d.NetDir.isEmpty();
    // Callers append file names to directories; a value typed into the file
    // without the final separator must work as well.
    for (const DirKey& k : kDirKeys)
        d.*k.member = AppContext::withSlash(d.*k.member);
    // Overwrites whatever NetDir held with the Projects directory, which already ends with a
    // separator.
    if (d.UseProjDirAsNetDir)
        d.NetDir = d.Projects;
    // This happens only when neither NetDir nor Projects gave a value. The written value is the
    // final NetDir, which equals Projects when UseProjDirAsNetDir holds.
    if (netDirEmpty)
        f.writeString(kDatabases, QStringLiteral("NetDir"), d.NetDir);
    // Tests the file, not d.PDB, which by now is filled from its default folder. An unset key gets
    // the resolved directory written back.
    if (f.readString(kDatabases, QStringLiteral("PDB")).isEmpty())
        f.writeString(kDatabases, QStringLiteral("PDB"), d.PDB);
    batch.commit();
}

void Settings::SaveDatabaseSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    const DatabaseSettings& d = m_databases;
    f.writeBool(kDatabases, QStringLiteral("UseProjDirAsNetDir"), d.UseProjDirAsNetDir);
    // NetDir is stored as held, although the next load replaces it with Projects when
    // UseProjDirAsNetDir is set.
    f.writeString(kDatabases, QStringLiteral("NetDir"), d.NetDir);
    f.writeString(kDatabases, QStringLiteral("System"), d.System);
    f.writeString(kDatabases, QStringLiteral("Language"), d.Language);
    f.writeString(kDatabases, QStringLiteral("Projects"), d.Projects);
    f.writeString(kDatabases, QStringLiteral("Address"), d.Address);
    f.writeString(kDatabases, QStringLiteral("ExtProds"), d.ExtProds);
    f.writeString(kDatabases, QStringLiteral("ExtComplex"), d.ExtComplex);
    f.writeString(kDatabases, QStringLiteral("PDB"), d.PDB);
    f.writeString(kDatabases, QStringLiteral("Spares"), d.Spares);
    batch.commit();
}

// -------------------------------------------------------------------- PDB --

void Settings::LoadPDBSettings()
{
    const IniFile& f = file();
    const PDBSettings builtIn;
    PDBSettings& p = m_pdb;
    p.SuppliersAll = ReadSettingDefault(kPDB, QStringLiteral("SuppliersAll"), builtIn.SuppliersAll);
    p.SuppliersInc = ReadSettingDefault(kPDB, QStringLiteral("SuppliersInc"), builtIn.SuppliersInc);
    // Flags and integers of this section default to the current members, so the expected version
    // parts start at kPDBVersionMajor and kPDBVersionMinor.
    p.Special = f.readBool(kPDB, QStringLiteral("Special"), p.Special);
    p.Default = f.readInteger(kPDB, QStringLiteral("Default"), p.Default);
    p.Classes = f.readBool(kPDB, QStringLiteral("Classes"), p.Classes);
    p.Translate = f.readBool(kPDB, QStringLiteral("Translate"), p.Translate);
    p.ExpectedVersionMajor = f.readInteger(kPDB, QStringLiteral("ExpectedVersionMajor"), p.ExpectedVersionMajor);
    p.ExpectedVersionMinor = f.readInteger(kPDB, QStringLiteral("ExpectedVersionMinor"), p.ExpectedVersionMinor);
}

void Settings::SavePDBSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    const PDBSettings& p = m_pdb;
    f.writeString(kPDB, QStringLiteral("SuppliersAll"), p.SuppliersAll);
    f.writeString(kPDB, QStringLiteral("SuppliersInc"), p.SuppliersInc);
    f.writeBool(kPDB, QStringLiteral("Special"), p.Special);
    f.writeInteger(kPDB, QStringLiteral("Default"), p.Default);
    f.writeBool(kPDB, QStringLiteral("Classes"), p.Classes);
    f.writeBool(kPDB, QStringLiteral("Translate"), p.Translate);
    f.writeInteger(kPDB, QStringLiteral("ExpectedVersionMajor"), p.ExpectedVersionMajor);
    f.writeInteger(kPDB, QStringLiteral("ExpectedVersionMinor"), p.ExpectedVersionMinor);
    batch.commit();
}

// ---------------------------------------------------------------- Project --

void Settings::LoadProjectSettings()
{
    const IniFile& f = file();
    const ProjectSettings builtIn;
    ProjectSettings& p = m_project;
    // The text helper takes the built-in default, while the flag helper takes the current value
    // passed in by each call.
    const auto text = [&](const char* key, const QString& def) {
        return ReadSettingDefault(kProject, QLatin1String(key), def);
    };
    const auto flag = [&](const char* key, bool def) { return f.readBool(kProject, QLatin1String(key), def); };
    p.ProjViewStr = text("ProjViewStr", builtIn.ProjViewStr);
    p.ProdViewStr = text("ProdViewStr", builtIn.ProdViewStr);
    p.AccViewStr = text("AccViewStr", builtIn.AccViewStr);
    // Integers are read directly from the file, with the current value as their default.
    p.QuotValTime = f.readInteger(kProject, QStringLiteral("QuotValTime"), p.QuotValTime);
    p.QuotValList = text("QuotValList", builtIn.QuotValList);
    p.AddOption = flag("AddOption", p.AddOption);
    p.HidePrices = flag("HidePrices", p.HidePrices);
    p.HideTechData = flag("HideTechData", p.HideTechData);
    p.PrevProdUse = flag("PrevProdUse", p.PrevProdUse);
    p.Sorting = text("Sorting", builtIn.Sorting);
    p.FilterUser = text("FilterUser", builtIn.FilterUser);
    p.FilterRevisionLast = flag("FilterRevisionLast", p.FilterRevisionLast);
    p.FilterStatus = f.readInteger(kProject, QStringLiteral("FilterStatus"), p.FilterStatus);
    p.FilterValDate = flag("FilterValDate", p.FilterValDate);
    // Dates default to the current members, which start at IniFile::dayZero().
    p.FilterValDateFrom = f.readDate(kProject, QStringLiteral("FilterValDateFrom"), p.FilterValDateFrom);
    p.FilterValDateTo = f.readDate(kProject, QStringLiteral("FilterValDateTo"), p.FilterValDateTo);
    p.FilterCustomer = flag("FilterCustomer", p.FilterCustomer);
    p.FilterCustomerID = text("FilterCustomerID", builtIn.FilterCustomerID);
}

void Settings::SaveProjectSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    const ProjectSettings& p = m_project;
    // The writes follow the same key order as LoadProjectSettings, so the two lists can be
    // compared line by line.
    const auto text = [&](const char* key, const QString& value) {
        f.writeString(kProject, QLatin1String(key), value);
    };
    const auto flag = [&](const char* key, bool value) { f.writeBool(kProject, QLatin1String(key), value); };
    text("ProjViewStr", p.ProjViewStr);
    text("ProdViewStr", p.ProdViewStr);
    text("AccViewStr", p.AccViewStr);
    f.writeInteger(kProject, QStringLiteral("QuotValTime"), p.QuotValTime);
    text("QuotValList", p.QuotValList);
    flag("AddOption", p.AddOption);
    flag("HidePrices", p.HidePrices);
    flag("HideTechData", p.HideTechData);
    flag("PrevProdUse", p.PrevProdUse);
    text("Sorting", p.Sorting);
    text("FilterUser", p.FilterUser);
    flag("FilterRevisionLast", p.FilterRevisionLast);
    f.writeInteger(kProject, QStringLiteral("FilterStatus"), p.FilterStatus);
    flag("FilterValDate", p.FilterValDate);
    f.writeDate(kProject, QStringLiteral("FilterValDateFrom"), p.FilterValDateFrom);
    f.writeDate(kProject, QStringLiteral("FilterValDateTo"), p.FilterValDateTo);
    flag("FilterCustomer", p.FilterCustomer);
    text("FilterCustomerID", p.FilterCustomerID);
    batch.commit();
}

// -------------------------------------------------------------- Printouts --

void Settings::LoadPrintoutSettings()
{
    const IniFile& f = file();
    const PrintoutSettings builtIn;
    PrintoutSettings& p = m_printouts;
    // Texts use the built-in templates and font when the key is missing or empty, while the size
    // and style flags keep their current values.
    const auto text = [&](const char* key, const QString& def) {
        return ReadSettingDefault(kPrintouts, QLatin1String(key), def);
    };
    const auto flag = [&](const char* key, bool def) { return f.readBool(kPrintouts, QLatin1String(key), def); };
    p.OverviewQuotation = text("OverviewQuotation", builtIn.OverviewQuotation);
    p.ItemNumberList = text("ItemNumberList", builtIn.ItemNumberList);
    p.DetailedQuotation = text("DetailedQuotation", builtIn.DetailedQuotation);
    p.CustomerOrder = text("CustomerOrder", builtIn.CustomerOrder);
    p.PurchaseOrder = text("PurchaseOrder", builtIn.PurchaseOrder);
    p.TechnicalData = text("TechnicalData", builtIn.TechnicalData);
    p.Curve = text("Curve", builtIn.Curve);
    p.ExtDetQuot = text("ExtDetQuot", builtIn.ExtDetQuot);
    p.ExtTechData = text("ExtTechData", builtIn.ExtTechData);
    p.SpareDetQuot = text("SpareDetQuot", builtIn.SpareDetQuot);
    p.SpareTechData = text("SpareTechData", builtIn.SpareTechData);
    p.RTFFont = text("RTFFont", builtIn.RTFFont);
    // RTFSize is taken as read, with no range applied.
    p.RTFSize = f.readInteger(kPrintouts, QStringLiteral("RTFSize"), p.RTFSize);
    p.RTFHBold = flag("RTFHBold", p.RTFHBold);
    p.RTFHItalic = flag("RTFHItalic", p.RTFHItalic);
    p.RTFVBold = flag("RTFVBold", p.RTFVBold);
    p.RTFVItalic = flag("RTFVItalic", p.RTFVItalic);
    p.Preview = flag("Preview", p.Preview);
}

void Settings::SavePrintoutSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    const PrintoutSettings& p = m_printouts;
    const auto text = [&](const char* key, const QString& value) {
        f.writeString(kPrintouts, QLatin1String(key), value);
    };
    const auto flag = [&](const char* key, bool value) { f.writeBool(kPrintouts, QLatin1String(key), value); };
    text("OverviewQuotation", p.OverviewQuotation);
    text("ItemNumberList", p.ItemNumberList);
    text("DetailedQuotation", p.DetailedQuotation);
    text("CustomerOrder", p.CustomerOrder);
    text("PurchaseOrder", p.PurchaseOrder);
    text("TechnicalData", p.TechnicalData);
    text("Curve", p.Curve);
    text("ExtDetQuot", p.ExtDetQuot);
    text("ExtTechData", p.ExtTechData);
    text("SpareDetQuot", p.SpareDetQuot);
    text("SpareTechData", p.SpareTechData);
    text("RTFFont", p.RTFFont);
    f.writeInteger(kPrintouts, QStringLiteral("RTFSize"), p.RTFSize);
    flag("RTFHBold", p.RTFHBold);
    flag("RTFHItalic", p.RTFHItalic);
    flag("RTFVBold", p.RTFVBold);
    flag("RTFVItalic", p.RTFVItalic);
    flag("Preview", p.Preview);
    // Commit comes before flush, so the cache is dropped only after the file holds the new
    // section.
    batch.commit();
    // The report designer reads these keys itself; the commit above already
    // replaced the file, this only stops our own cache from outliving it.
    f.flush();
}

// ---------------------------------------------------------------- Printer --

void Settings::LoadPrinterSettings()
{
    const IniFile& f = file();
    PrinterSettings& p = m_printer;
    const PrinterSettings builtIn;
    // Queue is read with the current value as default, not through ReadSettingDefault, and trimmed
    // so that surrounding spaces do not change the queue named.
    p.Queue = f.readString(kPrinter, QStringLiteral("Queue"), p.Queue).trimmed();
    p.Paper = ReadSettingDefault(kPrinter, QStringLiteral("Paper"), builtIn.Paper);
    p.Landscape = f.readBool(kPrinter, QStringLiteral("Landscape"), p.Landscape);
    // Clamped to 1..999, so a 0 in the file gives 1 and 5000 gives 999.
    p.Copies = std::clamp(f.readInteger(kPrinter, QStringLiteral("Copies"), p.Copies), 1, 999);
}

void Settings::SavePrinterSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    f.writeString(kPrinter, QStringLiteral("Queue"), m_printer.Queue);
    f.writeString(kPrinter, QStringLiteral("Paper"), m_printer.Paper);
    f.writeBool(kPrinter, QStringLiteral("Landscape"), m_printer.Landscape);
    f.writeInteger(kPrinter, QStringLiteral("Copies"), m_printer.Copies);
    batch.commit();
}

// ----------------------------------------------------------------- Curves --

void Settings::LoadCurveSettings()
{
    const IniFile& f = file();
    // Both curve flags keep their current values when the keys are missing.
    m_curves.PreviewCurve = f.readBool(kCurves, QStringLiteral("PreviewCurve"), m_curves.PreviewCurve);
    m_curves.PreviewCurveMotor = f.readBool(kCurves, QStringLiteral("PreviewCurveMotor"), m_curves.PreviewCurveMotor);
}

void Settings::SaveCurveSettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    f.writeBool(kCurves, QStringLiteral("PreviewCurve"), m_curves.PreviewCurve);
    f.writeBool(kCurves, QStringLiteral("PreviewCurveMotor"), m_curves.PreviewCurveMotor);
    batch.commit();
}

void Settings::LoadTORVASettings()
{
    const IniFile& f = file();
    // The texts are read with no default, so a missing key loads as empty and a Path loaded that
    // way stands for the default path.
    m_torva.Path = f.readString(kTORVA, QStringLiteral("Path"));
    m_torva.ExpectedVersionMajor = f.readString(kTORVA, QStringLiteral("ExpectedVersionMajor"));
    m_torva.ExpectedVersionMinor = f.readString(kTORVA, QStringLiteral("ExpectedVersionMinor"));
    // DisplayAtStart keeps its current value, which starts as true, when the key is missing.
    m_torva.DisplayAtStart = f.readBool(kTORVA, QStringLiteral("DisplayAtStart"), m_torva.DisplayAtStart);
}

void Settings::SaveTORVASettings()
{
    IniFile& f = file();
    IniFile::Batch batch(f);
    f.writeString(kTORVA, QStringLiteral("Path"), m_torva.Path);
    f.writeString(kTORVA, QStringLiteral("ExpectedVersionMajor"), m_torva.ExpectedVersionMajor);
    f.writeString(kTORVA, QStringLiteral("ExpectedVersionMinor"), m_torva.ExpectedVersionMinor);
    f.writeBool(kTORVA, QStringLiteral("DisplayAtStart"), m_torva.DisplayAtStart);
    batch.commit();
}

// ------------------------------------------------------- outside programs --

QString Settings::quentoIniPath()
{
    const QString name = QStringLiteral("QUENTO.INI");
    // Folders are searched in the order standardLocations gives, and the first folder holding any
    // match wins.
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // Name filters match without regard to case; the exact spelling wins.
        const QStringList found = QDir(dir).entryList({name}, QDir::Files | QDir::Readable, QDir::Name);
        if (found.isEmpty())
            continue;
        // Matches come sorted by name. Without the exact upper-case spelling the first variant is
        // taken, so "Quento.ini" comes before "quento.ini".
        const QString pick = found.contains(name) ? name : found.first();
        return QDir(dir).filePath(pick);
    }
    return {};
}

QString Settings::torvaDefaultPath() const
{
    const QString path = quentoIniPath();
    if (path.isEmpty())
        return {};
    // This file is only read here and is dropped when the function returns.
    const IniFile quento(path, IniFile::Encoding::Cp1252);
    const QString section = QStringLiteral("I3");
    const QString value = quento.readString(section, QStringLiteral("PATH"));
    // PATH wins, and ZEK is used only when PATH is missing or empty.
    return value.isEmpty() ? quento.readString(section, QStringLiteral("ZEK")) : value;
}

QString Settings::dovDefaultPath() const
{
    // A fixed path under the program's folder, appended to exeDir() with no separator added.
    return app().exeDir() + QStringLiteral("DOV/DOV.PDF");
}

Settings& settings()
{
    // A function-local static, built on the first call and destroyed at exit, so every caller
    // shares it.
    static Settings instance;
    return instance;
}

} // namespace kiro

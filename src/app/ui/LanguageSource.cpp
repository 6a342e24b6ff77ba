/*
 * Answers the translator's lookups from the interface tables held by TFormData, each one by table
 * name.
 */
#include "app/ui/LanguageSource.h"

#include "data/FormData.h"
#include "db/Dataset.h"

namespace kiro {

bool LanguageSource::isOpen() const
{
    const db::Dataset* main = m_data.findTable(QStringLiteral("TableLangMain"));
    return main && main->isActive();
}

std::optional<QString> LanguageSource::lookup(const QString& name) const
{
    // An existing but empty dialog column ends the search; only a missing column falls back to the
    // main table.
    if (auto text = m_data.interfaceText(QStringLiteral("TableLangDialogs"), name))
        return text;
    return m_data.interfaceText(QStringLiteral("TableLangMain"), name);
}

std::optional<QString> LanguageSource::menuText(const QString& name) const
{
    return m_data.interfaceText(QStringLiteral("TableLangMenus"), name);
}

std::optional<QString> LanguageSource::toolButtonText(const QString& name) const
{
    return m_data.interfaceText(QStringLiteral("TableLangToolButtons"), name);
}

} // namespace kiro

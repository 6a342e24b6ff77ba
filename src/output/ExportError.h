#pragma once

#include <QString>
#include <QVariantList>

#include <stdexcept>

namespace kiro {

// The one error channel of the office exports: a message key of the message
// table (translated when shown) with the values it names. Nothing has been
// written when it is thrown.
class ExportError : public std::runtime_error {
public:
    ExportError(const QString& key, const QVariantList& args = {})
        : std::runtime_error(key.toStdString())
        , m_key(key)
        , m_args(args)
    {}
    const QString& key() const noexcept { return m_key; }
    const QVariantList& args() const noexcept { return m_args; }

private:
    QString m_key;
    QVariantList m_args;
};

} // namespace kiro

#pragma once

// Legacy Paradox tables as an old installation left them, written with pxlib
// by the tests that read them back.

#include "core/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QString>

// pxlib declares its C functions without C linkage for C++.
extern "C" {
#include <paradox.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace kiro::test {

struct Customer {
    const char* name; // UTF-8, written as Windows-1252
    double turnover;
    int year, month, day;
    bool active;
    const char* memo;
};

inline const Customer kCustomers[] = {
    {"Ærø Pumper A/S", 1234.5, 1998, 3, 5, true, "Long memo about the customer, kept in the memo file."},
    {"Deleted GmbH", 1, 2000, 1, 1, false, ""},
    {"Société Générale", -7.25, 1, 1, 1, false, "Café"},
};

// Writes CUSTOMER.DB with its CUSTOMER.MB as an old installation left them:
// alpha, number, date, logical and memo fields, Windows-1252 text, and the
// second record deleted.
inline QString writeCustomers(const QString& dir, const char* fileName = "CUSTOMER.DB")
{
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(fileName)));
    pxdoc_t* doc = PX_new();
    char n0[] = "Name", n1[] = "Turnover", n2[] = "Since", n3[] = "Active", n4[] = "Notes";
    pxfield_t* fields = static_cast<pxfield_t*>(doc->malloc(doc, 5 * sizeof(pxfield_t), "test"));
    fields[0] = {PX_strdup(doc, n0), pxfAlpha, 30, 0};
    fields[1] = {PX_strdup(doc, n1), pxfNumber, 8, 0};
    fields[2] = {PX_strdup(doc, n2), pxfDate, 4, 0};
    fields[3] = {PX_strdup(doc, n3), pxfLogical, 1, 0};
    fields[4] = {PX_strdup(doc, n4), pxfMemoBLOb, 11, 0};
    EXPECT_EQ(PX_create_file(doc, fields, 5, path.constData(), pxfFileTypNonIndexDB), 0);
    PX_set_value(doc, "codepage", 1252);
    const QByteArray mb = QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(fileName).replace(QStringLiteral(".DB"), QStringLiteral(".MB"))));
    EXPECT_GE(PX_set_blob_file(doc, mb.constData()), 0);
    for (const Customer& c : kCustomers) {
        QByteArray name = toCp1252(QString::fromUtf8(c.name));
        QByteArray memo = toCp1252(QString::fromUtf8(c.memo));
        pxval_t* values[5];
        for (int i = 0; i < 5; ++i) {
            values[i] = static_cast<pxval_t*>(doc->malloc(doc, sizeof(pxval_t), "test"));
            std::memset(values[i], 0, sizeof(pxval_t));
        }
        values[0]->type = pxfAlpha;
        values[0]->value.str.val = name.data();
        values[0]->value.str.len = int(name.size());
        values[1]->type = pxfNumber;
        values[1]->value.dval = c.turnover;
        values[2]->type = pxfDate;
        values[2]->value.lval = PX_GregorianToSdn(c.year, c.month, c.day) - 1721425L;
        values[3]->type = pxfLogical;
        values[3]->value.lval = c.active ? 1 : 0;
        values[4]->type = pxfMemoBLOb;
        values[4]->isnull = memo.isEmpty();
        values[4]->value.str.val = memo.data();
        values[4]->value.str.len = int(memo.size());
        EXPECT_GE(PX_insert_record(doc, values), 0);
        for (pxval_t* v : values)
            doc->free(doc, v);
    }
    EXPECT_GE(PX_delete_record(doc, 1), 0);
    PX_close(doc);
    PX_delete(doc);
    return QFile::decodeName(path);
}


} // namespace kiro::test

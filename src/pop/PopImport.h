#pragma once

#include <QString>

#include <functional>

namespace kiro {
class TFormData;
namespace db {
class Dataset;
}
} // namespace kiro

namespace kiro::pop {

class PopFile;

// Sets a field of the dataset's current record from the value of `key` when
// the file has it; false when it has not. A value the field cannot take is
// told to the user (the label, then "Could not convert value: ..."), the
// field keeps its value and the import goes on. Date fields take ISO dates
// and the desktop's short date.
bool SetPOPField(db::Dataset& data, const QString& fieldName, const QString& label, const QString& key,
                 const PopFile& file);

// What the window lends to the import.
struct PopImportHooks {
    // Sets the technical-data rows' configurator values of the product the
    // data module stands on from its series and code, as the configurator
    // does when it stores a product. Throws db::DatabaseError to fail.
    // Without it the values stay unset.
    std::function<void(const QString& series, const QString& code)> pdbValues;
};

// Creates a project named `name` from a POP file, with its products,
// accessories, documents, price rows and technical data, priced and
// totalled: all of it in one transaction on the project database, so that
// a failure leaves no project (the message names the file, the line and the
// field). Bad input is told and creates nothing. The new project's ID, empty
// when nothing was created. The project table's filtering is as before; it
// stands on the new project when that passes the filter.
QString ImportPOPFile(TFormData& data, const QString& file, const QString& name, const PopImportHooks& hooks = {});

// The same over a file already read.
QString ImportPOPFile(TFormData& data, const PopFile& file, const QString& name, const PopImportHooks& hooks = {});

} // namespace kiro::pop

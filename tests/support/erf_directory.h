#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A minimal, independent reading of an ERF directory, for tests that check the library's
// own readers and writers against it.
namespace test_erf {

struct Entry {
    QString resref;
    int res_type = 0;
    qint64 offset = 0;
    qint64 size = 0;
    QString file_name() const; // resref.ext for the common types, resref.<type> otherwise
};

std::vector<Entry> directory(const QByteArray& archive);

} // namespace test_erf

#pragma once

#include "brinmarch/errors.h"

#include <QString>
#include <QStringList>

#include <map>

namespace brinmarch
{

// Id -> text, in rising id order. The reference files are written in id order, so this is also
// their order.
using IdTextMap = std::map<qint64, QString>;

// The folder of reference data files used when none is given: $BRINMARCH_DATA_DIR when it names
// a folder, else `data` beside the executable or in an installed <prefix>/share/quillmoor, else
// the source tree's data folder.
QString reference_data_dir();

// The per-user folder of reference data: `data` in the running application's app data location
// (the editor's when the generator runs, as it takes the editor's application name). The
// generator writes there by default and the editor reads its files before the shipped ones.
// Empty without an application object.
QString user_reference_data_dir();

// The application name the editor runs under, which places its per-user data folder.
inline constexpr const char* EDITOR_APPLICATION_NAME = "Quillmoor";

// The path of reference data file `name`: only in $BRINMARCH_DATA_DIR when that names a folder,
// else in the per-user folder when it holds the file as a regular file, else in
// reference_data_dir() (whether or not it is there).
QString reference_data_file(const QString& name);

// Reference text files: UTF-16 after FF FE or FE FF, UTF-8 after EF BB BF (the mark dropped),
// else Latin-1. Raises FormatError when marked text does not decode.
QString decode_reference_text(const Bytes& bytes, const QString& path = QString());

// Splits at LF, CR, CR LF, VT, FF, U+001C..U+001E, U+0085, U+2028 and U+2029; a break at the very
// end does not start another line.
QStringList split_reference_lines(const QString& text);

// Whether `c` ends a line of a reference text file.
constexpr bool is_reference_line_break(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D || c == 0x1E ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The bytes inside a gzip stream (one member or several back to back). Raises FormatError for a
// damaged stream, trailing bytes that are not gzip, or more than `limit` bytes of output.
Bytes gunzip(const Bytes& data, const QString& path = QString(), qint64 limit = qint64(1) << 30);
// A gzip stream of `data` (deterministic: no name, no time).
Bytes gzip(const Bytes& data);

// A JSON object of decimal ids to texts. Keys that are not integers are skipped; string values
// are taken as they stand, numbers as written in their shortest form; null, booleans, arrays and
// objects are skipped. Raises FormatError when the text is not a JSON object.
IdTextMap parse_json_id_map(const Bytes& utf8, const QString& path = QString());

// The JSON id map stored at `path`, inflated first when `compressed`. A path that is not a
// regular file gives an empty map; a file that cannot be read raises IoError; damaged gzip or
// JSON raises FormatError.
IdTextMap load_json_id_map(const QString& path, bool compressed);

// As load_json_id_map, for files the program must not stop over: a damaged or unreadable file
// is logged as a warning (under `logger_name`) and reads as empty.
IdTextMap load_json_id_map_or_empty(const QString& path, bool compressed, const QString& logger_name);

// Writing side, for the reference data generator: UTF-8 with a byte-order mark, and JSON maps
// written in id order with one member per line.
Bytes encode_reference_text(const QString& text);
Bytes json_id_map_bytes(const IdTextMap& map);

} // namespace brinmarch

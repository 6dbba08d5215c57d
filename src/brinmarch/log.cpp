#include "brinmarch/log.h"

#include <QMutex>

#include <map>
#include <memory>
#include <string>

namespace brinmarch {

namespace {

struct Entry {
    std::string name; // QLoggingCategory keeps the pointer, so the text must stay put
    std::unique_ptr<QLoggingCategory> category;
};

} // namespace

const QLoggingCategory& get_logger(const std::optional<QString>& name)
{
    static QMutex mutex;
    static std::map<QString, Entry> loggers;

    const QString package = QString::fromLatin1(LOG_NAME);
    QString full = package;
    // A name already under the package keeps its one prefix.
    if (name && !name->isEmpty() && *name != package)
        full = name->startsWith(package + QLatin1Char('.')) ? *name : package + QLatin1Char('.') + *name;

    QMutexLocker lock(&mutex);
    auto it = loggers.find(full);
    if (it == loggers.end()) {
        Entry entry;
        entry.name = full.toStdString();
        it = loggers.emplace(full, std::move(entry)).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str(), QtWarningMsg);
    }
    return *it->second.category;
}

} // namespace brinmarch

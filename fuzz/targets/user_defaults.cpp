// The preferences file as UserDefaults reads it: every typed read of every key, on any bytes. A
// file that does not read is kept aside byte for byte; one that reads keeps every value through the
// next save.
#include "FuzzSupport.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void readEveryWay(const UserDefaults& defaults, const QString& key)
{
    defaults.contains(key);
    defaults.boolValue(key);
    defaults.integerValue(key);
    defaults.doubleValue(key);
    defaults.string(key);
    defaults.date(key);
    defaults.data(key);
    defaults.stringArray(key);
    defaults.array(key);
    defaults.dictionary(key);
}

} // namespace

namespace {

void fuzzOne(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    QDir dir(Fuzz::scratchFolder());
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
    }

    QHash<QString, QJsonValue> values;
    {
        UserDefaults defaults(path);
        const QStringList keys = defaults.keys();
        for (const QString& key : keys) {
            readEveryWay(defaults, key);
            values.insert(key, defaults.value(key));
        }
        if (keys.isEmpty() && !QFile::exists(path)) {
            // Unreadable: the bytes wait beside the new file.
            const QStringList aside = dir.entryList({ QStringLiteral("preferences.json.corrupt-*") }, QDir::Files);
            FUZZ_CHECK(aside.size() == 1);
            FUZZ_CHECK(readAll(dir.filePath(aside.first())) == input);
        }
        defaults.setBool(QStringLiteral("fuzzWrittenKey"), true);
        defaults.flush();
        FUZZ_CHECK(defaults.lastWriteSucceeded());
    }

    values.remove(QStringLiteral("fuzzWrittenKey"));
    UserDefaults reread(path);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        FUZZ_CHECK(reread.value(it.key()) == it.value());
    FUZZ_CHECK(reread.boolValue(QStringLiteral("fuzzWrittenKey")));
    return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzOne(data, size);
    Fuzz::settle();
    return 0;
}

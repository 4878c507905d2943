#include "platform/UserDefaultsFile.h"

#include "core/Clock.h"
#include "platform/OwnerOnlyFiles.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace {
const QString kAsideInfix = QStringLiteral(".corrupt-");
// In the preferences file, in place of a value kept in a file of its own: that file's name.
const QString kFileTag = QStringLiteral("$file");

bool isFileReference(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.contains(kFileTag);
}

// "<file>.corrupt-<seconds>" or, for a second one within the same second, "-<n>" after it.
struct AsideFile
{
    QString name;
    qint64 seconds;
    qint64 sequence;
};
} // namespace

UserDefaultsFile::UserDefaultsFile(QString filePath, Clock* clock)
    : m_filePath(std::move(filePath))
    , m_clock(clock)
{ }

QDateTime UserDefaultsFile::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

UserDefaultsFile::Contents UserDefaultsFile::read()
{
    m_onDisk = {};
    m_untouchableKeys.clear();
    m_ownValueFiles.clear();
    m_keepFileUntouched = false;
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        m_keepFileUntouched = true;
        const QString message = QStringLiteral("Cannot read preferences from \"%1\": %2. The file is left as it is "
                                               "and changes are kept in memory until Sayloren quits.")
                                    .arg(m_filePath, file.errorString());
        qCWarning(defaultsLog).noquote() << message;
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the unreadable file beside the new one instead of overwriting it on the next write.
        QString cause;
        const QString aside = moveAside(m_filePath, &cause);
        if (aside.isEmpty()) {
            m_keepFileUntouched = true;
            const QString message = QStringLiteral("Preferences file \"%1\" was unreadable and cannot be moved aside: "
                                                   "%2. It is left as it is and changes are kept in memory until "
                                                   "Sayloren quits.")
                                        .arg(m_filePath, cause);
            qCWarning(defaultsLog).noquote() << message;
            return {};
        }
        qCWarning(defaultsLog).noquote()
            << QStringLiteral("Preferences file \"%1\" was unreadable and was moved to \"%2\".").arg(m_filePath, aside);
        keepOrphanedValueFilesAside();
        return {};
    }
    Contents contents { document.object(), {} };
    m_onDisk = contents.values;
    for (auto it = m_onDisk.constBegin(); it != m_onDisk.constEnd(); ++it) {
        if (isFileReference(it.value()))
            readSeparateValue(it.key(), contents);
    }
    return contents;
}

void UserDefaultsFile::readSeparateValue(const QString& key, Contents& contents)
{
    // Only the key's own file is ever read, whatever name the reference holds.
    const QString path = separateFilePath(key);
    if (m_onDisk.value(key) != QJsonValue(fileReference(key)))
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            contents.largeData.insert(key, bytes);
            m_ownValueFiles.insert(key);
            return;
        }
    }
    // The reference stays in place of the value, which then reads as no data, as a bad stored
    // value does; the file is kept aside so that no later write replaces what it held.
    if (!file.exists())
        return;
    QString cause;
    const QString aside = moveAside(path, &cause);
    if (aside.isEmpty()) {
        m_untouchableKeys.insert(key);
        qCWarning(defaultsLog).noquote() << QStringLiteral(
            "Value file \"%1\" is unreadable and cannot be moved aside: %2. It is left as it is.")
                                                .arg(path, cause);
        return;
    }
    qCWarning(defaultsLog).noquote()
        << QStringLiteral("Value file \"%1\" was unreadable and was moved to \"%2\".").arg(path, aside);
}

QJsonObject UserDefaultsFile::fileReference(const QString& key) const
{
    return { { kFileTag, QFileInfo(separateFilePath(key)).fileName() } };
}

QString UserDefaultsFile::separateFilePath(const QString& key) const
{
    const QFileInfo info(m_filePath);
    // Percent-encoded, so no key can name a path of its own.
    return info.absolutePath() + u'/' + info.completeBaseName() + u'.'
        + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".data");
}

void UserDefaultsFile::removeAsideFiles(const QString& key) const
{
    const QFileInfo info(separateFilePath(key));
    QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({ info.fileName() + kAsideInfix + u'*' }, QDir::Files))
        folder.remove(name);
}

void UserDefaultsFile::keepOrphanedValueFilesAside()
{
    const QFileInfo info(m_filePath);
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({ info.completeBaseName() + QStringLiteral(".*.data") }, QDir::Files)) {
        const QString path = folder.filePath(name);
        QString cause;
        const QString aside = moveAside(path, &cause);
        if (aside.isEmpty()) {
            qCWarning(defaultsLog).noquote()
                << QStringLiteral("Value file \"%1\" of the unreadable preferences cannot be moved aside: %2.")
                       .arg(path, cause);
            continue;
        }
        qCWarning(defaultsLog).noquote()
            << QStringLiteral("Value file \"%1\" of the unreadable preferences was moved to \"%2\".").arg(path, aside);
    }
}

QList<UserDefaultsFile::SetAsideFile> UserDefaultsFile::setAsideFiles() const
{
    const QFileInfo info(m_filePath);
    const QDir folder = info.absoluteDir();
    QList<SetAsideFile> files;
    for (const QString& name : folder.entryList({ info.fileName() + kAsideInfix + u'*' }, QDir::Files))
        files.append({ folder.filePath(name), {} });
    // "<name>.<key>.data.corrupt-<time>", the key percent-encoded as separateFilePath() writes it.
    const QString valuePrefix = info.completeBaseName() + u'.';
    const QString valueInfix = QStringLiteral(".data") + kAsideInfix;
    for (const QString& name : folder.entryList({ valuePrefix + u'*' + valueInfix + u'*' }, QDir::Files)) {
        const qsizetype end = name.lastIndexOf(valueInfix);
        const QByteArray encodedKey = name.mid(valuePrefix.size(), end - valuePrefix.size()).toLatin1();
        files.append({ folder.filePath(name), QUrl::fromPercentEncoding(encodedKey) });
    }
    return files;
}

QString UserDefaultsFile::moveAside(const QString& path, QString* cause)
{
    const QString stem = path + kAsideInfix + QString::number(now().toSecsSinceEpoch());
    QString aside = stem;
    for (int sequence = 1; QFileInfo::exists(aside); ++sequence)
        aside = stem + u'-' + QString::number(sequence);
    QFile file(path);
    if (!file.rename(aside)) {
        *cause = file.errorString();
        return {};
    }
    pruneAsideFiles(path);
    return aside;
}

void UserDefaultsFile::pruneAsideFiles(const QString& path) const
{
    const QFileInfo info(path);
    const QRegularExpression pattern(
        QStringLiteral("^%1%2(\\d+)(?:-(\\d+))?$")
            .arg(QRegularExpression::escape(info.fileName()), QRegularExpression::escape(kAsideInfix)));
    QDir folder = info.absoluteDir();
    std::vector<AsideFile> files;
    for (const QString& name : folder.entryList({ info.fileName() + kAsideInfix + u'*' }, QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            files.push_back({ name, match.captured(1).toLongLong(), match.captured(2).toLongLong() });
    }
    std::sort(files.begin(), files.end(), [](const AsideFile& a, const AsideFile& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.sequence > b.sequence;
    });
    for (std::size_t i = kKeptUnreadableFiles; i < files.size(); ++i)
        folder.remove(files[i].name);
}

QSet<QString> UserDefaultsFile::write(
    const QJsonObject& values, const QHash<QString, QByteArray>& largeData, const QSet<QString>& changed)
{
    // Large values go first, each into its own file; the preferences file then refers only to
    // files that hold what it means, and keeps what it held before for a value whose file failed.
    QJsonObject main;
    QSet<QString> pending;
    QString cause;
    QString failedPath;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& key = it.key();
        if (!changed.contains(key) && m_onDisk.contains(key)) {
            main.insert(key, m_onDisk.value(key));
            continue;
        }
        const auto large = largeData.constFind(key);
        if (large == largeData.constEnd()) {
            main.insert(key, it.value());
            continue;
        }
        const QString path = separateFilePath(key);
        QString fileCause;
        keepForeignValueFile(key);
        if (!m_untouchableKeys.contains(key) && OwnerOnlyFiles::writeStore(path, *large, &fileCause)) {
            m_ownValueFiles.insert(key);
            main.insert(key, it.value());
            continue;
        }
        pending.insert(key);
        if (m_onDisk.contains(key))
            main.insert(key, m_onDisk.value(key));
        if (!fileCause.isEmpty() && cause.isEmpty()) {
            cause = fileCause;
            failedPath = path;
        }
    }

    if (main != m_onDisk) {
        QString mainCause;
        if (!OwnerOnlyFiles::writeStore(m_filePath, QJsonDocument(main).toJson(QJsonDocument::Indented), &mainCause)) {
            pending = changed;
            cause = mainCause;
            failedPath = m_filePath;
        } else {
            // Files no longer referred to are removed only once nothing refers to them.
            for (auto it = m_onDisk.constBegin(); it != m_onDisk.constEnd(); ++it) {
                if (isFileReference(it.value()) && !isFileReference(main.value(it.key()))
                    && !m_untouchableKeys.contains(it.key()) && m_ownValueFiles.remove(it.key()))
                    QFile::remove(separateFilePath(it.key()));
            }
            m_onDisk = main;
        }
    }

    m_lastWriteOk = failedPath.isEmpty();
    if (!m_lastWriteOk && !std::exchange(m_writeFailureReported, true)) {
        const QString message
            = QStringLiteral("Cannot save preferences to \"%1\": %2. Changes are kept in memory until Sayloren quits.")
                  .arg(failedPath, cause);
        qCWarning(defaultsLog).noquote() << message;
    }
    return pending;
}

void UserDefaultsFile::keepForeignValueFile(const QString& key)
{
    // A file this store neither read nor wrote may hold the only copy of a value: the preferences
    // file that referred to it was unreadable and moved aside, or a crash came before the reference.
    const QString path = separateFilePath(key);
    const QFileInfo info(path);
    if (m_ownValueFiles.contains(key) || m_untouchableKeys.contains(key) || !(info.isFile() || info.isSymLink()))
        return;
    QString cause;
    const QString aside = moveAside(path, &cause);
    if (aside.isEmpty()) {
        m_untouchableKeys.insert(key);
        qCWarning(defaultsLog).noquote()
            << QStringLiteral("Value file \"%1\" cannot be moved aside: %2. It is left as it is.").arg(path, cause);
        return;
    }
    qCWarning(defaultsLog).noquote()
        << QStringLiteral("Value file \"%1\" was not referred to and was moved to \"%2\".").arg(path, aside);
}

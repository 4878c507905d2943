#pragma once

#include <QByteArray>
#include <QString>

// JSON text written by hand where a store rewrites a whole list at every change and building a
// document first would cost several times as much. The output reads as QJsonDocument's would.
namespace JsonText {

// `text` as a quoted JSON string, escaped as QJsonDocument escapes it.
void appendString(QByteArray& out, const QString& text);

} // namespace JsonText

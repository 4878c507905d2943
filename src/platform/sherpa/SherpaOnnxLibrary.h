#pragma once

#include "core/Expected.h"
#include "platform/sherpa/SherpaOnnxApi.h"

#include <QString>
#include <memory>

// sherpa-onnx's C library, opened at run time. Loading refuses a library of another version than the
// one our declarations describe, so no struct is ever handed to a library that reads it differently.
class SherpaOnnxLibrary
{
public:
    // The library at `path`, or why it cannot be used (missing, unloadable, incomplete, other version).
    static Expected<std::shared_ptr<const SherpaOnnxLibrary>> load(const QString& path);

    const sherpa::Api& api() const { return m_api; }
    QString version() const { return m_version; }
    QString path() const { return m_path; }

private:
    SherpaOnnxLibrary() = default;

    sherpa::Api m_api {};
    QString m_version;
    QString m_path;
};

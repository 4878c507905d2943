#pragma once

#include <QString>

// Where the program finds the engine files it ships with: the sherpa-onnx library and its ONNX
// runtime, the Whisper library and the Silero model. An installed program has them in its prefix
// (lib/sayloren beside bin, wherever the prefix was moved); one run from the build folder also takes
// them from the build's node_modules.
namespace EngineFiles {

// The folder of an installed program's engine files, found from the running program's own folder.
QString installedFolder();
// `name` in installedFolder() when it is there or the program does not run from its build folder;
// otherwise `buildTreePath`.
QString locate(const QString& name, const QString& buildTreePath);

} // namespace EngineFiles

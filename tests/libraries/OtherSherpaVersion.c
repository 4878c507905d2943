/* A library that answers sherpa-onnx's version query with another version than the build's. */
const char* SherpaOnnxGetVersionStr(void)
{
    return "1.12.0";
}

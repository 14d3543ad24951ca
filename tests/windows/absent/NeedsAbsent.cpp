// A library that imports from fpd-absent-dependency.dll, which exists nowhere: what a packet handler
// built with MinGW's shared runtimes is on a machine without them.

extern "C" int FpdAbsentFunction();

extern "C" __declspec(dllexport) int FpdCallsAbsent()
{
    return FpdAbsentFunction();
}

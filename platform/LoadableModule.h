#pragma once

namespace kvl::platform
{
/** The entry point of one of the platform layer's modules: parts built as
    shared objects of their own (the video engine, the Secret Service
    keychain) and loaded on first use, so that their libraries, and the
    libraries those pull in, are not loaded while the program starts.

    fileName is the module's file in this build's module folder; entryName an
    extern "C" function it exports. A module is loaded once per process and
    stays loaded until the process ends: the object libraries it uses register
    types that cannot be unloaded. Null when the module or its entry point
    cannot be loaded, which is reported once on stderr. Safe from any thread. */
void* moduleEntryPoint (const char* fileName, const char* entryName);

/** moduleEntryPoint, as a pointer to the entry function's type. */
template <typename Function>
Function* moduleFunction (const char* fileName, const char* entryName)
{
    return reinterpret_cast<Function*> (moduleEntryPoint (fileName, entryName));
}
} // namespace kvl::platform

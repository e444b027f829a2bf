// The translation unit that builds the shared precompiled header of the
// framework's headers (cmake/KvlTargets.cmake); it defines nothing.

#pragma once

namespace pinwharf {

/// Loads on a worker thread the libraries Qt would otherwise load on the GUI thread on first use while the
/// first window is built: every image format plugin (Qt asks each of them before it decodes even a built-in
/// format such as PNG), the TLS backend with its default configuration, and the font database (the system's
/// font list). Call once, after the application object exists.
void warmUpLibrariesInBackground();

} // namespace pinwharf

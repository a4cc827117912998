// Placeholder so the library has a translation unit until its subsystem lands.
namespace pinwharf {}

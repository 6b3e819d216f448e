namespace trellune {
// Anchors the library until the engine's own sources land.
const char* library_name() { return "trellune"; }
}  // namespace trellune

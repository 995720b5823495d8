// A program that does nothing, linked with one part of the builder whole
// and only the parts below it (CMakeLists.txt): a call from the part to
// one above it leaves a symbol undefined, and the build stops there.
int main() { return 0; }

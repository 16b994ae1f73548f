// The owner of the test programs' precompiled header: built like a test
// program, run by none.
int main() { return 0; }

// Links every object of the model with nothing above it: a use of the GUI fails this link.
int main() { return 0; }

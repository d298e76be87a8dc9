// A parameter left unused, which -Wall -Wextra report: the project does not make warnings
// errors, and neither may the module's tree for it.
int ConsumerLeftover(int nUnused) { return 0; }

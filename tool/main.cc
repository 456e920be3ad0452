// The trelm tool (tool/tool_main.h).
#include "tool/tool_main.h"

int main(int argc, char** argv) { return trelm::tool::tool_main(argc, argv); }

#include "console/menu.h"
#include "console/screens.h"
#include "conversion/shader_list.h"

int main() {
  buildShaderList();
  showMainMenu();
  menuLoop();
  return 0;
}

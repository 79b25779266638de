#include "shop_data.h"
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv) {
  shopbench::ShopSpec s; s.dir = argv[1]; s.orders = atol(argv[2]); s.parts = atol(argv[3]);
  shopbench::ShopFacts f; std::string why;
  if (!shopbench::generateShop(s, f, why)) { std::printf("fail: %s\n", why.c_str()); return 1; }
  std::printf("%s", f.serialise().substr(0, 400).c_str());
}

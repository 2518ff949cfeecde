// SPDX-License-Identifier: MIT
// Prints the server's route table, one route a line: the method, a tab, the path expression. The web
// tests compare it with the API description, so that neither can gain a route the other lacks.
#include <cstdio>

#include "frame/routes.h"

int main() {
  for (const rzeb::Route& route : rzeb::route_table())
    std::printf("%s\t%s\n", route.method == rzeb::Method::kGet ? "GET" : "POST", route.pattern);
  return 0;
}

/*
 * Supplies the default file orders of a pack and joins the two forms of finish().
 */
#include "conversion/pack.h"

#include <algorithm>

std::vector<const ShaderFile*> Pack::readingOrder() const {
  std::vector<const ShaderFile*> order;
  for (const ShaderFile& file : shaderList)
    order.push_back(&file);
  return order;
}

std::vector<const ShaderFile*> inPlaceOrder(
    const std::array<std::size_t, kShaderCount>& places) {
  std::vector<const ShaderFile*> order;
  for (const ShaderFile& file : shaderList)
    order.push_back(&file);
  // Subtracting the list's start turns each pointer into its index in places. Places 30, 10, 20
  // put the second file first; equal places keep list order.
  std::stable_sort(order.begin(), order.end(),
                   [&](const ShaderFile* a, const ShaderFile* b) {
                     return places[static_cast<std::size_t>(
                                a - shaderList.data())] <
                            places[static_cast<std::size_t>(
                                b - shaderList.data())];
                   });
  return order;
}

bool CopyPack::finish(std::string* reason) {
  Failure failure;
  // Calls the Failure overload that subclasses supply.
  const bool finished = finish(&failure);
  *reason = failure.reason;
  return finished;
}

#include "conversion/pack.h"

std::vector<const ShaderFile*> Pack::readingOrder() const {
  std::vector<const ShaderFile*> order;
  for (const ShaderFile& file : shaderList)
    order.push_back(&file);
  return order;
}

bool CopyPack::finish(std::string* reason) {
  Failure failure;
  const bool finished = finish(&failure);
  *reason = failure.reason;
  return finished;
}

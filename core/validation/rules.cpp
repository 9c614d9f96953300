#include "core/validation/rules.hpp"

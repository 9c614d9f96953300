#include "core/views.hpp"

#include "scanner/contract.hpp"

#pragma once
// Configuration records and their reading and writing.

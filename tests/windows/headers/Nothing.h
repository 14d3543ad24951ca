#pragma once
// An empty place in Orders.cpp's sequence.

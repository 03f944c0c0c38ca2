// The logo's letters: blocky, chamfered shapes of our own, each a signed distance field in glyph
// units (u to the right, v up from the baseline, capitals 10 high): negative inside the letter,
// positive outside, about the true distance to the outline near it. Fields let the logo take
// its anti-aliasing, bevel, outline and shadow from one function per letter.
#pragma once

// Width of the letter's body; ' ' is a gap. Letters the logo never uses have none (0).
double glyph_width(char letter);

// Signed distance from (u, v) to the letter's outline.
double glyph_distance(char letter, double u, double v);

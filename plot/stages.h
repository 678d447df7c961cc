// The run and its three stages, in the order the run calls them.
#pragma once

int RunSequence();  // The whole run: prompt, range, the stages, the key wait.

void InitPlot();        // Clears the screen, opens graphics, fixes the origin, draws the axes.
void ComputeSamples();  // Fills SinTable and CosTable from XFrom and XTo.
void DrawSamples();     // The sine as a polyline from the origin, the cosine as dots.

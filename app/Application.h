#pragma once

// Creates the seven windows in their order (the main window first, then the dialogs, all
// hidden) and connects the idle hook. The windows live until DestroyForms.
void CreateForms();
void DestroyForms();

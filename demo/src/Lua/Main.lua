-- Placeholder kept for tools that look for the script tree's entry file; the host runs its
-- own bootstrap, which requires the modules of this tree.
return true

// A file the format check must refuse: the brace and the spacing are not the house's.
int Answer( ) { return 42 ; }

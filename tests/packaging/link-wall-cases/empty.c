/* Never compiled: the cases are only configured. */

// placeholder: the simulator is being written

package main

import (
	"fmt"
	log "github.com/sirupsen/logrus"
	_ "github.com/acme/shop/internal/db"
	. "strings"
)
import "os"

func main() { fmt.Println(`import "fake"`, os.Args) }

use domain::book::Book;

#[derive(Default)]
pub struct BookRepo {
    books: Vec<Book>,
}

impl BookRepo {
    pub fn add(&mut self, book: Book) {
        self.books.push(book);
    }

    pub fn count(&self) -> usize {
        self.books.len()
    }
}
